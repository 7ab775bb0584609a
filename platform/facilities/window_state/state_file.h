#pragma once

// The window-state file: one JSON object keyed by window label, each value with
// "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible",
// "decorated" and "fullscreen" in that order, pretty-printed with two spaces.
// Sizes and positions are physical pixels.

#include "platform/base/result.h"
#include "platform/webview/window.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::facilities::window_state {

struct WindowState {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = false;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowState&) const = default;
};

using StateMap = std::map<std::string, WindowState>;

std::string encode(const StateMap&);
// Anything but a well-formed file gives std::nullopt; the caller starts empty.
std::optional<StateMap> decode(std::string_view text);

// "$HOME/Library/Application Support/<identifier>/.window-state.json".
std::filesystem::path file_path(std::string_view identifier);

// A missing, unreadable or malformed file gives an empty state.
StateMap load(const std::filesystem::path&);
// Creates the folder, writes a temporary file beside the target and renames it
// over the target, so a crash never leaves half a file.
Result<void> save(const std::filesystem::path&, const StateMap&);

// Whether at least one corner of the rectangle lies on a monitor, each monitor
// counted from its left and top edge inclusive to its right and bottom edge
// exclusive.
bool on_some_monitor(double x, double y, double width, double height, const std::vector<webview::Monitor>&);

} // namespace platform::facilities::window_state
