#pragma once

// The main thread: the thread that builds the application and runs its event
// loop. GTK, WebKit, the clipboard and X11 are used there only.
//
// Every function of the platform that must run there says "main thread" in its
// header and starts with assert_main_thread(): in a debug build a call from
// another thread ends the process at once, naming the function, instead of
// returning a default that hides the mistake. Release builds (NDEBUG) leave the
// check out.

namespace platform {

// Makes the calling thread the main thread. The application's builder calls it
// on the thread that initialises GTK.
void set_main_thread();

// Whether the calling thread is the main thread; false on every thread before
// set_main_thread. Any thread.
bool is_main_thread();

namespace detail {

[[noreturn]] void abort_off_main_thread(const char* function, const char* file, int line);

} // namespace detail

// The caller's name and place come from the compiler's builtins (GCC and Clang)
// rather than std::source_location, which Clang 14 cannot build with this
// standard library.
inline void assert_main_thread(
    const char* function = __builtin_FUNCTION(), const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
#ifndef NDEBUG
    if (!is_main_thread())
        detail::abort_off_main_thread(function, file, line);
#else
    (void)function;
    (void)file;
    (void)line;
#endif
}

} // namespace platform
