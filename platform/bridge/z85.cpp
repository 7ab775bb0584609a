#include "platform/bridge/z85.h"

namespace platform::bridge {

namespace {

// ZeroMQ RFC 32, "Encoding": the 85 characters in the order of their values.
constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(sizeof(alphabet) == 86);

} // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() % 4 != 0)
        return Error("Z85 input length must be a multiple of 4");
    std::string text;
    text.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        // Each four-byte frame is one big-endian 32-bit number, written as five
        // base-85 digits, most significant first.
        std::uint32_t value = std::uint32_t { bytes[i] } << 24 | std::uint32_t { bytes[i + 1] } << 16
            | std::uint32_t { bytes[i + 2] } << 8 | std::uint32_t { bytes[i + 3] };
        char digits[5];
        for (int d = 4; d >= 0; --d) {
            digits[d] = alphabet[value % 85];
            value /= 85;
        }
        text.append(digits, 5);
    }
    return text;
}

} // namespace platform::bridge
