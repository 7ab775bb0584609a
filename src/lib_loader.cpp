// kestrafel_desktop_lib::run as the executable sees it: a delay-loading entry.
//
// The shell's library links GTK, WebKit and AppIndicator (over 170 shared
// libraries, about 110 ms before anything runs). A later launch only has to hand
// its arguments to the running instance, so the single-instance guard's client
// runs first, with nothing but the C library loaded; only the first instance
// loads the shell's library and enters its start-up. The guard repeats the
// handshake when the application is built, so a race between two first launches
// still ends with one instance.

#include "lib.h"
#include "manifest/settings.h"
#include "platform/facilities/single_instance/client.h"

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace kestrafel_desktop_lib {

namespace {

std::string executable_directory()
{
    char path[PATH_MAX];
    auto n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string p(path, static_cast<std::size_t>(n));
    auto slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

} // namespace

void run()
{
    namespace si = platform::facilities::single_instance;
    if (si::forward_to_running_instance(manifest::app_identifier) == si::Handoff::Delivered)
        _exit(0);

    auto library = executable_directory() + "/libkestrafel_shell.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "error while building Kestrafel: %s\n", dlerror());
        std::exit(1);
    }
    auto entry = reinterpret_cast<void (*)()>(dlsym(handle, "kestrafel_desktop_lib_run"));
    if (!entry) {
        std::fprintf(stderr, "error while building Kestrafel: %s\n", dlerror());
        std::exit(1);
    }
    entry();
    std::abort();
}

} // namespace kestrafel_desktop_lib
