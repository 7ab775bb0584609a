#pragma once

// The general pasteboard (the stand-in for AppKit's NSPasteboard): the X11
// CLIPBOARD selection, served through GtkClipboard.
//
// Threading: main thread only, like every GTK call.
//
// The change count rises on every write or clear of this application and on every
// change of the selection's owner that this application did not make, so a count
// read after a write identifies that content until anybody writes again.
//
// Types are AppKit's: `pasteboard_type_string` is offered to X11 clients as UTF-8
// text (UTF8_STRING, text/plain;charset=utf-8, STRING, TEXT); any other type is
// offered as a target of its own name with the bytes given. Content marked with
// nspasteboard.org's "org.nspasteboard.ConcealedType" is also offered with KDE's
// "x-kde-passwordManagerHint" = "secret", the hint that Linux clipboard managers
// honour, so that neither kind of manager keeps it in its history.

#include <cstdint>
#include <string_view>

namespace platform::appkit {

// NSPasteboardTypeString.
inline constexpr std::string_view pasteboard_type_string = "public.utf8-plain-text";

class Pasteboard {
public:
    // NSPasteboard.generalPasteboard.
    static Pasteboard general();

    // Takes the selection with nothing written on it: other clients read empty text
    // (X11 has no owner without targets, and releasing the selection would let a
    // clipboard manager put older content back). Returns the new change count.
    std::int64_t clear_contents();

    // Adds `text` under `type` to the content written since the last clear and
    // offers all of it. Returns whether the selection could be claimed.
    bool set_string(std::string_view text, std::string_view type);

    std::int64_t change_count();

private:
    Pasteboard() = default;
};

} // namespace platform::appkit
