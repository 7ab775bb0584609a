#pragma once

// Brotli (RFC 7932) expansion for the embedded pages. Any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::webview {

// The expanded bytes; std::nullopt when the stream is corrupt or truncated.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

} // namespace platform::webview
