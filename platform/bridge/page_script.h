#pragma once

// The bridge's page script (page_script.js), with this launch's invoke key
// written into it. Added to the top-level document of each of the application's
// windows at document start.

#include <string>
#include <string_view>

namespace platform::bridge {

// `invoke_key` is a Z85 text, which needs no escaping inside a string literal.
std::string page_script(std::string_view invoke_key);

// The fallback channel's relay (page_relay.js), added at document start to the
// top-level document of each window in the script world FALLBACK_WORLD, where
// alone the fallback message handler is registered. It holds no secret.
std::string_view page_relay_script();

} // namespace platform::bridge
