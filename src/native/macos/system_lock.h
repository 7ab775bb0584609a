#pragma once

// Sleep and screen-lock watcher: "lock-vault" to every page when the system is
// about to sleep, the displays went to sleep or the screen was locked.

#include "platform/webview/app.h"

namespace native::macos::system_lock {

inline constexpr std::string_view lock_vault_event = "lock-vault";

// Registers the observers, once per process (a second call would double every
// event), and returns at once. Main thread.
void watch(const platform::webview::App& app);

} // namespace native::macos::system_lock
