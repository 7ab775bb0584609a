#pragma once

// Start-up: the function that wires the platform facilities together and runs the
// event loop, the set-up step, and the handlers handed to the facilities.

#include "platform/base/result.h"
#include "platform/webview/app.h"

#include <string>
#include <vector>

namespace kestrafel_desktop_lib {

// Builds and runs the application; does not return.
[[noreturn]] void run();

platform::Result<void> setup(platform::webview::App& app);

void on_second_instance(platform::webview::App& app, const std::vector<std::string>& arguments,
                        const std::string& working_directory);
void on_hot_key(platform::webview::App& app, std::string_view shortcut, bool pressed);
void on_run_event(platform::webview::App& app, const platform::webview::RunEvent& event);
void on_deep_link(platform::webview::App& app, const platform::webview::Event& event);

} // namespace kestrafel_desktop_lib
