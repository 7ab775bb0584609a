#pragma once

// The default window icon: the product logo, 32 x 32 pixels of straight-alpha
// RGBA, row after row, compiled in as constant data.

#include "platform/webview/context.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace manifest {

inline constexpr std::uint32_t WINDOW_ICON_SIZE = 32;

extern const std::array<std::uint8_t, std::size_t { WINDOW_ICON_SIZE } * WINDOW_ICON_SIZE * 4> WINDOW_ICON_RGBA;

// Refers to WINDOW_ICON_RGBA; nothing is copied.
platform::webview::Icon window_icon();

} // namespace manifest
