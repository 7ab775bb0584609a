#pragma once

// Installing a verified update package over the installed application bundle.
//
// Everything here blocks (file system, child processes); run it on the runtime's
// pool for blocking work.

#include "platform/base/result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace platform::facilities::updater {

// How the new bundle is moved into place when the user may not write the installed
// bundle's folder: `pkexec` (looked up on PATH unless it holds a "/") runs `helper`
// with administrator rights, the installed and the new bundle's paths passed as two
// separate arguments. The helper is a fixed script shipped with the application
// (packaging/kestrafel-install-update); no path is ever spliced into a command text.
struct AdminMove {
    std::string pkexec = "pkexec";
    std::filesystem::path helper;
};

// The installed bundle: the folder that holds the running executable's
// "Contents/MacOS" folder.
Result<std::filesystem::path> installed_bundle();

// The helper script installed next to the executable in "Contents/MacOS".
std::filesystem::path installed_admin_helper(const std::filesystem::path& bundle);

// Unpacks a gzip-compressed tar archive held in memory into `into` (which exists),
// dropping the first component of every entry's path. Refuses the whole archive
// when an entry is absolute, has a ".." component, lies outside the one top-level
// folder, or is a link leading outside it.
Result<void> extract_package(std::span<const std::uint8_t> package, const std::filesystem::path& into);

// Replaces `bundle` with the bundle in `package`: unpack into a fresh temporary
// folder, set the installed bundle aside, move the new one into place (through
// `admin` when the set-aside is refused for lack of permission), touch it, clean up.
// When a step after the set-aside fails, the set-aside bundle is put back: the
// application is never left missing.
Result<void> install_package(
    std::span<const std::uint8_t> package, const std::filesystem::path& bundle, const AdminMove& admin);

} // namespace platform::facilities::updater
