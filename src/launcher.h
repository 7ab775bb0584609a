#pragma once

// The executable's start. A later launch only has to hand its arguments to the
// running instance, so the single-instance client runs first, with nothing but
// the C library loaded; only a first launch loads the shell's library (which
// links GTK, WebKit and AppIndicator: over 170 shared libraries, about 110 ms
// before anything runs) and enters kestrafel_desktop_lib::run through the one
// symbol the library exports. The guard repeats the handshake when the
// application is built, so a race between two first launches still ends with one
// instance.
//
// Like the client it calls, this module uses the C library alone (no exceptions,
// no C++ library types), so that the executable needs no C++ runtime.

namespace launcher {

// The executable's exit status when the shell's library cannot be loaded or has
// no entry (the status the dynamic loader gives for a missing library). A later
// launch ends with single_instance::HANDED_OVER_STATUS or HAND_OFF_FAILED_STATUS.
inline constexpr int LIBRARY_UNAVAILABLE_STATUS = 127;

// Hands this launch (main's arguments) to a running instance and ends, or loads
// the shell's library and runs the shell. Never returns.
[[noreturn]] void launch(int argc, char** argv);

} // namespace launcher
