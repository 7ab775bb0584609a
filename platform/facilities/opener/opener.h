#pragma once

// The opener facility ("opener"): hands a URL to the system's default handler.
//
// On this platform the handler is reached through `xdg-open`, started without a
// shell (the URL is one argument of its own, never spliced into a command line)
// and waited for, so a call returns only when the hand-off has finished.

#include "platform/base/result.h"
#include "platform/webview/app.h"

#include <string_view>

namespace platform::facilities::opener {

// The launcher the opener runs, looked up on PATH.
inline constexpr std::string_view launcher = "xdg-open";

// Runs `xdg-open <url>` and waits for it. Fails with "Launcher xdg-open failed with
// exit status: N" when it exits with a status other than 0 ("... with signal: N"
// when a signal ended it), and with the system's own text when it cannot be
// started at all (for example when no xdg-open is on PATH).
//
// Blocks the calling thread for the time the launcher runs; any thread.
Result<void> open_url(std::string_view url);

class Opener final : public webview::Facility {
public:
    std::string_view name() const override { return "opener"; }
};

} // namespace platform::facilities::opener
