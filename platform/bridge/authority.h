#pragma once

// The command-admission authority: decides, for every page call, whether the
// command access table admits it. It holds the table and the permission
// catalogues, unchanged, for the life of the process.

#include "platform/bridge/access_table.h"
#include "platform/bridge/catalogue.h"

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::bridge {

class Authority {
public:
    Authority(CommandAccessTable table, PermissionCatalogues catalogues);

    // Whether a page may call `command` (the name exactly as the page sent it)
    // from the window labelled `window_label` and the web view labelled
    // `webview_label`. Refused (std::nullopt) when a denying grant's origin
    // matches, when no row of the allowed commands bears the name exactly, or
    // when no grant of the row admits the call; otherwise the admitting grants
    // in table order. Any thread.
    std::optional<std::vector<CommandGrant>> admit(std::string_view command, std::string_view window_label,
        std::string_view webview_label, const RequestOrigin& origin) const;

    bool app_commands_checked() const { return m_table.app_commands_checked; }
    const CommandAccessTable& table() const { return m_table; }
    const PermissionCatalogues& catalogues() const { return m_catalogues; }

private:
    mutable std::mutex m_mutex;
    const CommandAccessTable m_table;
    const PermissionCatalogues m_catalogues;
};

// A command name split as the bridge routes it: "plugin:<facility>|<command>"
// names a facility's command, anything else a command of the application.
struct CommandName {
    // The facility's short name; absent for an application command.
    std::optional<std::string_view> facility;
    std::string_view command;
};

// For "plugin:" names the rest is split at the first "|"; the command ends at
// the next "|" if there is one. A facility name without "|" has an empty command.
// The views refer into `name`.
CommandName parse_command_name(std::string_view name);

} // namespace platform::bridge
