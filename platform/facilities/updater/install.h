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

// What a package may unpack to, so that a small package cannot fill the disk. Every
// entry counts for its size plus one tar block (512 bytes, so that folders and empty
// files count too), and the sum may exceed neither `ratio` times the package's size
// nor `ceiling`. The count is taken from each entry's header, before anything of the
// entry is written.
struct UnpackLimits {
    std::uint64_t ratio = 64;
    std::uint64_t ceiling = std::uint64_t(2) << 30;
};

// The installed bundle: the folder that holds the running executable's
// "Contents/MacOS" folder.
Result<std::filesystem::path> installed_bundle();

// The helper script installed next to the executable in "Contents/MacOS".
std::filesystem::path installed_admin_helper(const std::filesystem::path& bundle);

// Unpacks a gzip-compressed tar archive held in memory into `into` (which exists),
// dropping the first component of every entry's path. Refuses the whole archive
// when it is not gzip-compressed, when an entry is absolute, has a ".." component,
// lies outside the one top-level folder, is a link leading outside it or a hard link
// to anything but a file unpacked before it, when it unpacks to more than `limits`
// allow, and on any failure or warning of the reading or the writing. What was
// unpacked before a refusal stays in `into`.
Result<void> extract_package(
    std::span<const std::uint8_t> package, const std::filesystem::path& into, const UnpackLimits& limits = {});

// Whether an unpacked bundle can run: "Contents/Info.plist" can be read and its
// "CFBundleExecutable" names an executable regular file in "Contents/MacOS".
Result<void> check_bundle(const std::filesystem::path& bundle);

// Replaces `bundle` with the bundle in `package`: unpack into a fresh temporary
// folder, check that the new bundle can run, set the installed bundle aside, move
// the new one into place (through `admin` when the set-aside is refused for lack of
// permission), touch it, clean up. When a step after the set-aside fails, the
// set-aside bundle is put back: the application is never left missing.
Result<void> install_package(std::span<const std::uint8_t> package, const std::filesystem::path& bundle,
    const AdminMove& admin, const UnpackLimits& limits = {});

} // namespace platform::facilities::updater
