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

// The largest state file read: a few windows take a few hundred bytes.
inline constexpr std::size_t MAX_FILE_SIZE = 1024 * 1024;

// A missing, unreadable or malformed file gives an empty state, and so does
// anything but a regular file of at most MAX_FILE_SIZE bytes: the file is opened
// without blocking (a FIFO would wait for a writer for ever) and checked before
// a byte is read (a device such as /dev/zero never ends).
StateMap load(const std::filesystem::path&);
// Creates the folder, writes a temporary file beside the target and renames it
// over the target, so a crash never leaves half a file.
Result<void> save(const std::filesystem::path&, const StateMap&);
// Removes the temporary files of saves that were killed between their write and
// their rename: those whose process no longer runs.
void remove_stale_temporaries(const std::filesystem::path&);

// The state with its size limited to the extent of the monitors together (the
// width and height of the smallest rectangle holding them all); without
// monitors, a size of zero, which is never applied.
WindowState fit_to_display(WindowState, const std::vector<webview::Monitor>&);

// Whether at least one corner of the rectangle lies on a monitor, each monitor
// counted from its left and top edge inclusive to its right and bottom edge
// exclusive.
bool on_some_monitor(double x, double y, double width, double height, const std::vector<webview::Monitor>&);

} // namespace platform::facilities::window_state
