#pragma once

// The navigation policy: for every URL that one of the shell's windows is about
// to load or open, whether it stays in the window, goes to the system's default
// handler, or is refused. Pure functions of a parsed URL; any thread.

#include "platform/url/url.h"

#include <cstdint>

namespace config {

enum class Navigation : std::uint8_t {
    InApp, // load the URL inside the window
    External, // do not load it; hand it to the system's default handler
    Blocked, // refuse it without any further action
};

// The full verdict: the embedded pages, the web application and the checkout
// providers stay in-app; tel/mailto and every other web page go out.
Navigation navigation(const platform::url::URL& url);
// The verdict by scheme alone, for every frame navigation.
Navigation frame_policy(const platform::url::URL& url);
// An https page of one of the checkout providers or their sub-domains.
bool is_checkout(const platform::url::URL& url);
// A page of the hosted web application: its exact origin, or https on its host
// or a sub-domain of it.
bool is_kestrafel(const platform::url::URL& url);

} // namespace config
