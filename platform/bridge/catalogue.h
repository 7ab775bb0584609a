#pragma once

// Permission catalogues: for each page command of a facility (or of the
// application itself) a permission that allows it and one that denies it, with
// named sets of permissions. The command-admission authority carries them as
// reference data; no admission decision reads them.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::bridge {

struct CommandPermission {
    std::string identifier {};
    // Command names in snake case, as pages call them.
    std::vector<std::string> allowed_commands {};
    std::vector<std::string> denied_commands {};
    std::optional<std::string> description {};
    std::optional<std::vector<nlohmann::json>> allowed_scope {};
    std::optional<std::vector<nlohmann::json>> denied_scope {};
    // The operating systems the permission is limited to; absent means all.
    std::optional<std::vector<std::string>> platforms {};
    // A positive whole number when present.
    std::optional<std::uint64_t> version {};

    bool operator==(const CommandPermission&) const = default;
};

struct CommandPermissionSet {
    std::string identifier {};
    std::string description {};
    // Permission identifiers in their stored order, which is not sorted.
    std::vector<std::string> members {};

    bool operator==(const CommandPermissionSet&) const = default;
};

struct PermissionCatalogue {
    std::optional<CommandPermissionSet> default_set {};
    // Keyed by identifier, in byte order of the identifiers.
    std::map<std::string, CommandPermission> permissions {};
    std::map<std::string, CommandPermissionSet> sets {};
    std::optional<nlohmann::json> global_scope_schema {};
};

// Catalogue name -> catalogue, in byte order of the names.
using PermissionCatalogues = std::map<std::string, PermissionCatalogue>;

} // namespace platform::bridge
