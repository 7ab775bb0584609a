#include "launcher.h"

#include "manifest/settings.h"
#include "platform/facilities/single_instance/client.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace launcher {

namespace {

constexpr char LIBRARY_NAME[] = "libkestrafel_shell.so";
constexpr char ENTRY[] = "kestrafel_desktop_lib_run";

[[noreturn]] void library_unavailable(const char* reason)
{
    std::fprintf(stderr, "Kestrafel cannot start because its shell library could not be loaded: %s\n", reason);
    std::exit(LIBRARY_UNAVAILABLE_STATUS);
}

// The shell's library sits beside the executable (the bundle's Contents/MacOS).
void library_path(char (&path)[PATH_MAX])
{
    auto n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        library_unavailable(std::strerror(errno));
    path[n] = '\0';
    auto* slash = std::strrchr(path, '/');
    auto folder_length = slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
    if (folder_length + sizeof LIBRARY_NAME > sizeof path)
        library_unavailable(std::strerror(ENAMETOOLONG));
    std::memcpy(path + folder_length, LIBRARY_NAME, sizeof LIBRARY_NAME);
}

} // namespace

void launch(int argc, char** argv)
{
    namespace si = platform::facilities::single_instance;
    auto handoff = si::forward_launch(manifest::app_identifier.data(), manifest::app_identifier.size(), argc, argv);
    switch (handoff.outcome) {
    case si::Handoff::Delivered:
        // Nothing of a later instance is ever shown, and no clean-up runs.
        _exit(si::HANDED_OVER_STATUS);
    case si::Handoff::Failed:
        // The running instance was reached: this launch must not become a second.
        si::report_failed_hand_off(handoff.error);
        _exit(si::HAND_OFF_FAILED_STATUS);
    case si::Handoff::NobodyListening:
    case si::Handoff::Unreachable:
        break;
    }

    char path[PATH_MAX];
    library_path(path);
    void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        library_unavailable(::dlerror());
    auto entry = reinterpret_cast<void (*)()>(::dlsym(library, ENTRY));
    if (!entry)
        library_unavailable(::dlerror());
    entry();
    // The shell's run never returns: the process ends when its event loop does.
    std::abort();
}

} // namespace launcher
