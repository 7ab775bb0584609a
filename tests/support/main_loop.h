#pragma once

// For GUI tests: turn the GLib main loop until a condition holds, with a deadline.

#include <glib.h>

#include <chrono>
#include <functional>

namespace test_support {

// Turns the default main context until `condition` holds; false when `deadline`
// passes first. Sleeps a millisecond when nothing is pending rather than spin.
inline bool pump_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return true;
}

} // namespace test_support
