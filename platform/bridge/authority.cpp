#include "platform/bridge/authority.h"

namespace platform::bridge {

Authority::Authority(CommandAccessTable table, PermissionCatalogues catalogues)
    : m_table(std::move(table))
    , m_catalogues(std::move(catalogues))
{
}

// The gate in front of every command handler: a page reaches a handler only
// when a grant names the command exactly and matches both the page's origin and
// the calling window (or web view).
std::optional<std::vector<CommandGrant>> Authority::admit(std::string_view command, std::string_view window_label,
    std::string_view webview_label, const RequestOrigin& origin) const
{
    std::lock_guard lock(m_mutex);

    // A denial wins over any grant; labels are not consulted for it.
    if (auto denied = m_table.denied.find(command); denied != m_table.denied.end()) {
        for (const CommandGrant& grant : denied->second) {
            if (grant.origin.matches(origin))
                return std::nullopt;
        }
    }

    auto row = m_table.allowed.find(command);
    if (row == m_table.allowed.end())
        return std::nullopt;

    std::vector<CommandGrant> kept;
    for (const CommandGrant& grant : row->second) {
        if (grant.admits(origin, window_label, webview_label))
            kept.push_back(grant);
    }
    if (kept.empty())
        return std::nullopt;
    return kept;
}

CommandName parse_command_name(std::string_view name)
{
    constexpr std::string_view prefix = "plugin:";
    if (!name.starts_with(prefix))
        return { std::nullopt, name };
    std::string_view rest = name.substr(prefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos)
        return { rest, {} };
    std::string_view command = rest.substr(bar + 1);
    return { rest.substr(0, bar), command.substr(0, command.find('|')) };
}

} // namespace platform::bridge
