#pragma once

// The command access table: the commands that pages may call, each admitted
// from the shell's own pages, from the web application and from the development
// origin, in the main and the quick window.

#include "platform/base/result.h"
#include "platform/bridge/access_table.h"

#include <array>
#include <string_view>

namespace manifest {

using platform::bridge::CommandAccessTable;
using platform::bridge::CommandGrant;

// The rows of the table, in byte order of the names.
inline constexpr std::array<std::string_view, 16> ALLOWED_COMMANDS {
    "autostart_enabled",
    "biometric_authenticate",
    "biometric_status",
    "copy_secret",
    "hide_quick",
    "open_external",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:window|start_dragging",
    "set_autostart",
    "show_main",
    "show_quick",
    "start_oauth",
    "take_oauth_verifier",
};

// Builds the table with every pattern compiled. Fails only when a pattern of the
// build's settings does not compile, with the pattern library's text.
platform::Result<CommandAccessTable> build_access_table();

} // namespace manifest
