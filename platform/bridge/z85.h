#pragma once

// Z85, the ZeroMQ base-85 encoding (ZeroMQ RFC 32/Z85): every four bytes become
// five printable characters. Its alphabet holds no quote and no backslash, so an
// encoded text can be written into a script's string literal and an HTTP header
// as it is.

#include "platform/base/result.h"

#include <cstdint>
#include <span>
#include <string>

namespace platform::bridge {

// Fails with "Z85 input length must be a multiple of 4" otherwise.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

} // namespace platform::bridge
