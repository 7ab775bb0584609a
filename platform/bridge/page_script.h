#pragma once

// The bridge's page script (page_script.js), with this launch's invoke key
// written into it. Added to the top-level document of each of the application's
// windows at document start.

#include <string>
#include <string_view>

namespace platform::bridge {

// `invoke_key` is a Z85 text, which needs no escaping inside a string literal.
std::string page_script(std::string_view invoke_key);

} // namespace platform::bridge
