// libFuzzer target for the window-state file reader: the input is the file's
// content, read from a file as at start-up and decoded; what reads is written
// again and must read the same, and fits the monitors without overflow.

#include "platform/facilities/window_state/state_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace platform::facilities::window_state;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = decode(text);

    // The same bytes through the file reader (a memory file, so no disk).
    static int fd = ::memfd_create("window-state", MFD_CLOEXEC);
    check(fd >= 0);
    check(::ftruncate(fd, 0) == 0);
    check(::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    auto loaded = load("/proc/self/fd/" + std::to_string(fd));
    check(loaded == decoded.value_or(StateMap {}));

    if (!decoded)
        return 0;
    check(decode(encode(*decoded)) == decoded);
    static const std::vector<platform::webview::Monitor> monitors { { "a", { 0, 0 }, { 1920, 1080 }, 1 },
        { "b", { -2560, -400 }, { 2560, 1440 }, 2 } };
    for (auto& [label, state] : *decoded) {
        auto fitted = fit_to_display(state, monitors);
        check(fitted.width <= 4480 && fitted.height <= 1480);
        check(fitted.width <= state.width && fitted.height <= state.height);
        (void)on_some_monitor(fitted.x, fitted.y, fitted.width, fitted.height, monitors);
    }
    return 0;
}
