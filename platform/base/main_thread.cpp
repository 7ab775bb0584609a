/*
 * Records the main thread's id in an atomic, compares each caller's id against it, and reports a
 * misplaced call on stderr before aborting.
 */
#include "platform/base/main_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform {

namespace {

// A default-constructed id equals no running thread's id, so every thread reads false until
// set_main_thread.
std::atomic<std::thread::id> g_main_thread {};

} // namespace

void set_main_thread() { g_main_thread = std::this_thread::get_id(); }

bool is_main_thread() { return std::this_thread::get_id() == g_main_thread.load(); }

namespace detail {

void abort_off_main_thread(const char* function, const char* file, int line)
{
    std::fprintf(
        stderr, "%s:%d: %s runs on the main thread only, but was called on another thread.\n", file, line, function);
    std::fflush(stderr);
    std::abort();
}

} // namespace detail

} // namespace platform
