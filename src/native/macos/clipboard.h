#pragma once

// Concealed copy with timed clearing: the secret goes on the general pasteboard
// with the concealed marker, and is cleared after a delay unless something else
// was copied meanwhile.

#include "platform/runtime/runtime.h"
#include "platform/webview/app.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace native::macos::clipboard {

// nspasteboard.org's marker type for content that clipboard history must not keep.
inline constexpr std::string_view concealed_type = "org.nspasteboard.ConcealedType";

// The longest wait before clearing, in seconds.
inline constexpr std::uint64_t max_clear_delay = 600;

// The wait before clearing for a requested number of seconds: at most
// max_clear_delay; 0 clears at once.
constexpr std::chrono::seconds clear_delay(std::uint64_t seconds)
{
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(seconds, max_clear_delay)));
}

// Main thread only. Clears the general pasteboard, writes the text as a string and
// the empty concealed marker, and returns the change count after the writes.
std::int64_t copy_concealed(std::string_view text);

// The clear task: waits clear_delay(seconds) on the runtime, then, on the main
// thread, clears the pasteboard if its change count is still `change_count`. A
// closed event loop skips the clear.
platform::runtime::Task<void> clear_secret(
    platform::webview::App app, std::int64_t change_count, std::uint64_t seconds);

} // namespace native::macos::clipboard
