#pragma once

// Starting the application again after an installed update.

#include "platform/base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::facilities::updater {

// The value of the "CFBundleExecutable" entry of an Info.plist text: the <string>
// that follows <key>CFBundleExecutable</key>. Absent when there is none.
std::optional<std::string> bundle_executable_name(std::string_view info_plist);

// The program a bundle starts: the file in "Contents/MacOS" named by
// "CFBundleExecutable" in "Contents/Info.plist". Fails with "could not read
// Contents/Info.plist" or "Contents/Info.plist names no executable in
// CFBundleExecutable" (the name must be a plain file name); whether the file is
// there is not looked at.
Result<std::filesystem::path> bundle_executable(const std::filesystem::path& bundle);

// The program to start again: inside a bundle, the file in "Contents/MacOS" named by
// "CFBundleExecutable" in "Contents/Info.plist"; otherwise the running executable.
Result<std::filesystem::path> restart_executable();

// Replaces the process with restart_executable(), passing `arguments` less the
// first (the program path the process was started with). Call it after the
// application's exit clean-up, from the main thread. When the program cannot be
// started, writes one line on standard error and ends the process with status 1.
[[noreturn]] void restart_process(const std::vector<std::string>& arguments);

} // namespace platform::facilities::updater
