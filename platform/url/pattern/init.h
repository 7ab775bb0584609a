#pragma once

// URL Pattern Standard, "process a URLPatternInit". Private to platform/url.

#include "platform/base/result.h"
#include "platform/url/pattern/url_pattern.h"

namespace platform::url::pattern {

enum class InitType : bool {
    Pattern,
    URL,
};

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit, with every
// component's default given as the optional value of defaults.
Result<URLPatternInit> process_a_urlpatterninit(const URLPatternInit& init, InitType, const URLPatternInit& defaults);

// https://urlpattern.spec.whatwg.org/#is-a-special-scheme
bool is_special_scheme(std::string_view);

} // namespace platform::url::pattern
