#pragma once

// Accelerators as the shell writes them: modifier names and a key joined by "+"
// ("CmdOrCtrl+Alt+P"). Shared by the menus and the system-wide hot keys.

#include "platform/base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::webview {

enum class Modifier : std::uint8_t {
    Shift = 1 << 0,
    Control = 1 << 1,
    Alt = 1 << 2,
    Super = 1 << 3,
};

struct Accelerator {
    // Bitwise or of Modifier values.
    std::uint8_t modifiers = 0;
    // The key as an X keysym name ("p", "F5", "Return", "plus"), the naming that
    // both GDK (gdk_keyval_from_name) and Xlib (XStringToKeysym) read.
    std::string key;

    bool has(Modifier modifier) const { return (modifiers & static_cast<std::uint8_t>(modifier)) != 0; }

    // Modifiers, case-insensitive: "CmdOrCtrl", "CommandOrControl", "Ctrl",
    // "Control" (all Control on this platform), "Alt", "Option", "AltGr" (Alt),
    // "Shift", "Super", "Cmd", "Command", "Meta" (Super). The key, also
    // case-insensitive, is a letter, a digit, F1 to F24, a named key ("Space",
    // "Enter", "Esc", "Up", "PageDown", "Plus", ...) or one punctuation character.
    // Exactly one key, last.
    static Result<Accelerator> parse(std::string_view text);

    bool operator==(const Accelerator&) const = default;
};

} // namespace platform::webview
