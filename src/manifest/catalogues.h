#pragma once

// The permission catalogues the manifest carries: the shell's own, under a
// reserved key that sorts first, then one for the web-view framework's core, one
// for each area of it and one for each facility with page commands. They are
// reference data for the command-admission authority; admission itself reads
// only the command access table.

#include "platform/bridge/catalogue.h"

#include <string_view>

namespace manifest {

using platform::bridge::CommandPermission;
using platform::bridge::CommandPermissionSet;
using platform::bridge::PermissionCatalogue;

// The key of the shell's own catalogue: '_' sorts before every lower-case letter,
// so it comes before all facility keys, and no facility is named so.
inline constexpr std::string_view APP_CATALOGUE_KEY = "__app-acl__";

// The command of the "core:app" catalogue that reports the version of the
// web-view toolkit itself.
inline constexpr std::string_view TOOLKIT_VERSION_COMMAND = "toolkit_version";

// The shell's catalogue and the facility catalogues, keyed by name.
platform::bridge::PermissionCatalogues build_catalogues();

} // namespace manifest
