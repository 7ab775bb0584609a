#pragma once

// RFC 3492 Punycode (the bootstring parameters of IDNA). Private to platform/url.

#include <optional>
#include <string>
#include <string_view>

namespace platform::url::punycode {

// Decodes an ASCII Punycode string (without the "xn--" prefix). std::nullopt when
// it is not valid Punycode.
std::optional<std::u32string> decode(std::string_view input);

} // namespace platform::url::punycode
