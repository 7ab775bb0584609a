#pragma once

// RFC 3492 Punycode (the bootstring parameters of IDNA). Private to platform/url.

#include <optional>
#include <string>
#include <string_view>

namespace platform::url::punycode {

// Encodes code points (without the "xn--" prefix). std::nullopt on overflow.
std::optional<std::string> encode(std::u32string_view input);

// Decodes an ASCII Punycode string (without the "xn--" prefix). std::nullopt when
// it is not valid Punycode.
std::optional<std::u32string> decode(std::string_view input);

} // namespace platform::url::punycode
