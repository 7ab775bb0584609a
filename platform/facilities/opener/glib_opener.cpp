#include "platform/base/glib_ptr.h"
#include "platform/facilities/opener/opener.h"

#include <glib.h>

#include <string>
#include <sys/wait.h>

namespace platform::facilities::opener {

namespace {

// The wait status as people read it: "exit status: 4", or "signal: 9".
std::string describe_wait_status(int status)
{
    if (WIFEXITED(status))
        return "exit status: " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal: " + std::to_string(WTERMSIG(status));
    return "wait status: " + std::to_string(status);
}

} // namespace

Result<void> open_url(std::string_view url)
{
    std::string program(launcher);
    std::string argument(url);
    // argv, not a command line: the URL reaches the launcher as one argument,
    // whatever characters it holds.
    char* argv[] = { program.data(), argument.data(), nullptr };
    int wait_status = 0;
    GErrorOut error;
    // The launcher's output goes where ours goes; its stdin is /dev/null.
    if (!g_spawn_sync(
            nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &wait_status, error.out()))
        return Error(error.message());
    if (!(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0))
        return Error("Launcher " + program + " failed with " + describe_wait_status(wait_status));
    return {};
}

} // namespace platform::facilities::opener
