#pragma once

// The update loop: one background task that checks the update feed at once and then
// every six hours, asks the user before updating, and installs and relaunches.

#include "platform/base/result.h"
#include "platform/facilities/updater/updater.h"
#include "platform/runtime/runtime.h"
#include "platform/webview/app.h"

#include <chrono>
#include <functional>
#include <string_view>

namespace updater {

// The pause from the end of one check to the start of the next.
inline constexpr std::chrono::seconds UPDATE_INTERVAL { 21600 };

// Starts the update task on the runtime and returns at once; the task runs detached
// for the life of the process. Call once, from set-up.
void spawn(platform::webview::App app);

// One cycle: check the feed; when a newer release is announced, ask the user; when
// they accept, download and verify, install, and restart (which does not return).
platform::runtime::Task<platform::Result<void>> check(platform::webview::App app);

// The cycle's last step: ends the application with a restart into the installed
// bundle and waits for the process to be replaced (it never completes). When the
// event loop can no longer take the request, the application restarts all the
// same (platform::facilities::updater::restart_when_exiting).
platform::runtime::Task<void> restart(platform::webview::App app);

// What a cycle reaches outside itself. check(App) uses the application's update
// facility, its message dialog and its restart; tests put their own in.
struct CycleParts {
    std::function<platform::Result<platform::facilities::updater::Checker>()> checker;
    // Blocking; runs on the runtime's pool for blocking work. True for yes.
    std::function<bool(
        std::string_view title, std::string_view text, std::string_view ok_label, std::string_view cancel_label)>
        ask;
    std::function<platform::runtime::Task<void>()> restart;
};
platform::runtime::Task<platform::Result<void>> check(CycleParts parts);

// The loop itself: run `cycle`; on failure write "updater: " and its text on one line
// to standard error; wait `interval`; again, forever.
void spawn_loop(
    std::function<platform::runtime::Task<platform::Result<void>>()> cycle, platform::runtime::Duration interval);

} // namespace updater
