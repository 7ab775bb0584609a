/*
 * Builds the permission catalogues from constant tables. The shell's own catalogue comes first,
 * then one per entry of FACILITY_CATALOGUES. Each command name becomes an "allow-" and a "deny-"
 * permission named in kebab case. Each facility's members of its default set become "allow-"
 * identifiers, or are copied as they stand when they are references. Aliases add more pairs for an
 * existing command, and a scope permission adds an "allow-" identifier that carries URL values but
 * no command. Nothing is read at run time: the result depends only on these arrays.
 */
#include "manifest/catalogues.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace manifest {

namespace {

using namespace std::string_view_literals;
using Names = std::span<const std::string_view>;

// Whether the members of a default set are commands whose "allow-" permission
// joins the set, or references to other catalogues' default sets, used as they
// are.
enum class Members { AllowOf, References };

// A permission pair named differently from the command it stands for.
struct Alias {
    std::string_view name;
    std::string_view command;
};

// An "allow-" permission that names no command and carries URL scope values.
struct ScopePermission {
    std::string_view name;
    Names urls;
};

// One row of FACILITY_CATALOGUES. The defaults let most rows give only a key, commands and default
// members: "allow-" members, no aliases and no scope permission.
struct CatalogueTable {
    std::string_view key;
    // Empty for "core", which has no commands of its own and so gets no pairs.
    Names commands;
    // May be empty, as for "global-shortcut"; the catalogue still gets a "default" set, with no
    // members.
    Names default_members;
    Members members = Members::AllowOf;
    std::span<const Alias> aliases = {};
    std::optional<ScopePermission> scope_permission = {};
};

// Commands in byte order of their names; default-set members in their stored order.

constexpr std::array AUTOSTART_COMMANDS { "disable"sv, "enable"sv, "is_enabled"sv };
// Same three names as the commands but in stored order, so "enable" becomes the first member,
// "allow-enable".
constexpr std::array AUTOSTART_DEFAULT { "enable"sv, "disable"sv, "is_enabled"sv };

// Used as References: "core:path:default" stays exactly that string. kebab is not applied, so the
// colons survive.
constexpr std::array CORE_DEFAULT {
    "core:path:default"sv,
    "core:event:default"sv,
    "core:window:default"sv,
    "core:webview:default"sv,
    "core:app:default"sv,
    "core:image:default"sv,
    "core:resources:default"sv,
    "core:menu:default"sv,
    "core:tray:default"sv,
};

constexpr std::array CORE_APP_COMMANDS {
    "app_hide"sv,
    "app_show"sv,
    "bundle_type"sv,
    "default_window_icon"sv,
    "exit"sv,
    "fetch_data_store_identifiers"sv,
    "identifier"sv,
    "name"sv,
    "register_listener"sv,
    "remove_data_store"sv,
    "remove_listener"sv,
    "set_app_theme"sv,
    "set_dock_visibility"sv,
    "supports_multiple_windows"sv,
    TOOLKIT_VERSION_COMMAND,
    "version"sv,
};
// Eight of the sixteen core:app commands; set_app_theme, exit and the others still get allow/deny
// pairs but are not in the default set.
constexpr std::array CORE_APP_DEFAULT {
    "version"sv,
    "name"sv,
    TOOLKIT_VERSION_COMMAND,
    "identifier"sv,
    "bundle_type"sv,
    "register_listener"sv,
    "remove_listener"sv,
    "supports_multiple_windows"sv,
};

constexpr std::array CORE_EVENT_COMMANDS { "emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv };
constexpr std::array CORE_EVENT_DEFAULT { "listen"sv, "unlisten"sv, "emit"sv, "emit_to"sv };

constexpr std::array CORE_IMAGE_COMMANDS { "from_bytes"sv, "from_path"sv, "new"sv, "rgba"sv, "size"sv };
constexpr std::array CORE_IMAGE_DEFAULT { "new"sv, "from_bytes"sv, "from_path"sv, "rgba"sv, "size"sv };

constexpr std::array CORE_MENU_COMMANDS {
    "append"sv,
    "create_default"sv,
    "get"sv,
    "insert"sv,
    "is_checked"sv,
    "is_enabled"sv,
    "items"sv,
    "new"sv,
    "popup"sv,
    "prepend"sv,
    "remove"sv,
    "remove_at"sv,
    "set_accelerator"sv,
    "set_as_app_menu"sv,
    "set_as_help_menu_for_nsapp"sv,
    "set_as_window_menu"sv,
    "set_as_windows_menu_for_nsapp"sv,
    "set_checked"sv,
    "set_enabled"sv,
    "set_icon"sv,
    "set_text"sv,
    "text"sv,
};
constexpr std::array CORE_MENU_DEFAULT {
    "new"sv,
    "append"sv,
    "prepend"sv,
    "insert"sv,
    "remove"sv,
    "remove_at"sv,
    "items"sv,
    "get"sv,
    "popup"sv,
    "create_default"sv,
    "set_as_app_menu"sv,
    "set_as_window_menu"sv,
    "text"sv,
    "set_text"sv,
    "is_enabled"sv,
    "set_enabled"sv,
    "set_accelerator"sv,
    "set_as_windows_menu_for_nsapp"sv,
    "set_as_help_menu_for_nsapp"sv,
    "is_checked"sv,
    "set_checked"sv,
    "set_icon"sv,
};

constexpr std::array CORE_PATH_COMMANDS {
    "basename"sv,
    "dirname"sv,
    "extname"sv,
    "is_absolute"sv,
    "join"sv,
    "normalize"sv,
    "resolve"sv,
    "resolve_directory"sv,
};
constexpr std::array CORE_PATH_DEFAULT {
    "resolve_directory"sv,
    "resolve"sv,
    "normalize"sv,
    "join"sv,
    "dirname"sv,
    "extname"sv,
    "basename"sv,
    "is_absolute"sv,
};

constexpr std::array CORE_RESOURCES_COMMANDS { "close"sv };
constexpr std::array CORE_RESOURCES_DEFAULT { "close"sv };

constexpr std::array CORE_TRAY_COMMANDS {
    "get_by_id"sv,
    "new"sv,
    "remove_by_id"sv,
    "set_icon"sv,
    "set_icon_as_template"sv,
    "set_icon_with_as_template"sv,
    "set_menu"sv,
    "set_show_menu_on_left_click"sv,
    "set_temp_dir_path"sv,
    "set_title"sv,
    "set_tooltip"sv,
    "set_visible"sv,
};
constexpr std::array CORE_TRAY_DEFAULT {
    "new"sv,
    "get_by_id"sv,
    "remove_by_id"sv,
    "set_icon"sv,
    "set_menu"sv,
    "set_tooltip"sv,
    "set_title"sv,
    "set_visible"sv,
    "set_temp_dir_path"sv,
    "set_icon_as_template"sv,
    "set_icon_with_as_template"sv,
    "set_show_menu_on_left_click"sv,
};

constexpr std::array CORE_WEBVIEW_COMMANDS {
    "clear_all_browsing_data"sv,
    "create_webview"sv,
    "create_webview_window"sv,
    "get_all_webviews"sv,
    "internal_toggle_devtools"sv,
    "print"sv,
    "reparent"sv,
    "set_webview_auto_resize"sv,
    "set_webview_background_color"sv,
    "set_webview_focus"sv,
    "set_webview_position"sv,
    "set_webview_size"sv,
    "set_webview_zoom"sv,
    "webview_close"sv,
    "webview_hide"sv,
    "webview_position"sv,
    "webview_show"sv,
    "webview_size"sv,
};
// Four of the eighteen webview commands; creating, resizing or closing webviews is left out of the
// default set.
constexpr std::array CORE_WEBVIEW_DEFAULT {
    "get_all_webviews"sv,
    "webview_position"sv,
    "webview_size"sv,
    "internal_toggle_devtools"sv,
};

constexpr std::array CORE_WINDOW_COMMANDS {
    "activity_name"sv,
    "available_monitors"sv,
    "center"sv,
    "close"sv,
    "create"sv,
    "current_monitor"sv,
    "cursor_position"sv,
    "destroy"sv,
    "get_all_windows"sv,
    "hide"sv,
    "inner_position"sv,
    "inner_size"sv,
    "internal_toggle_maximize"sv,
    "is_always_on_top"sv,
    "is_closable"sv,
    "is_decorated"sv,
    "is_enabled"sv,
    "is_focused"sv,
    "is_fullscreen"sv,
    "is_maximizable"sv,
    "is_maximized"sv,
    "is_minimizable"sv,
    "is_minimized"sv,
    "is_resizable"sv,
    "is_visible"sv,
    "maximize"sv,
    "minimize"sv,
    "monitor_from_point"sv,
    "outer_position"sv,
    "outer_size"sv,
    "primary_monitor"sv,
    "request_user_attention"sv,
    "scale_factor"sv,
    "scene_identifier"sv,
    "set_always_on_bottom"sv,
    "set_always_on_top"sv,
    "set_background_color"sv,
    "set_badge_count"sv,
    "set_badge_label"sv,
    "set_closable"sv,
    "set_content_protected"sv,
    "set_cursor_grab"sv,
    "set_cursor_icon"sv,
    "set_cursor_position"sv,
    "set_cursor_visible"sv,
    "set_decorations"sv,
    "set_effects"sv,
    "set_enabled"sv,
    "set_focus"sv,
    "set_focusable"sv,
    "set_fullscreen"sv,
    "set_fullscreen_on_monitor"sv,
    "set_icon"sv,
    "set_ignore_cursor_events"sv,
    "set_max_size"sv,
    "set_maximizable"sv,
    "set_min_size"sv,
    "set_minimizable"sv,
    "set_overlay_icon"sv,
    "set_position"sv,
    "set_progress_bar"sv,
    "set_resizable"sv,
    "set_shadow"sv,
    "set_simple_fullscreen"sv,
    "set_size"sv,
    "set_size_constraints"sv,
    "set_skip_taskbar"sv,
    "set_theme"sv,
    "set_title"sv,
    "set_title_bar_style"sv,
    "set_visible_on_all_workspaces"sv,
    "show"sv,
    "start_dragging"sv,
    "start_resize_dragging"sv,
    "theme"sv,
    "title"sv,
    "toggle_maximize"sv,
    "unmaximize"sv,
    "unminimize"sv,
};
// None of the set_ commands nor show, hide, close or create is here: beyond the queries, the only
// member that acts is internal_toggle_maximize.
constexpr std::array CORE_WINDOW_DEFAULT {
    "get_all_windows"sv,
    "scale_factor"sv,
    "inner_position"sv,
    "outer_position"sv,
    "inner_size"sv,
    "outer_size"sv,
    "is_fullscreen"sv,
    "is_minimized"sv,
    "is_maximized"sv,
    "is_focused"sv,
    "is_decorated"sv,
    "is_resizable"sv,
    "is_maximizable"sv,
    "is_minimizable"sv,
    "is_closable"sv,
    "is_visible"sv,
    "is_enabled"sv,
    "title"sv,
    "current_monitor"sv,
    "primary_monitor"sv,
    "monitor_from_point"sv,
    "available_monitors"sv,
    "cursor_position"sv,
    "theme"sv,
    "is_always_on_top"sv,
    "activity_name"sv,
    "scene_identifier"sv,
    "internal_toggle_maximize"sv,
};

constexpr std::array DEEP_LINK_COMMANDS { "get_current"sv, "is_registered"sv, "register"sv, "unregister"sv };
// Only "allow-get-current"; registering and unregistering the scheme need their own permissions.
constexpr std::array DEEP_LINK_DEFAULT { "get_current"sv };

// The dialog's ask and confirm are the message dialog with other buttons: their
// permissions stand for the one command `message`.
constexpr std::array DIALOG_COMMANDS { "message"sv, "open"sv, "save"sv };
// Lists only "message", so the "allow-ask" and "allow-confirm" alias permissions are not in the
// default set.
constexpr std::array DIALOG_DEFAULT { "message"sv, "save"sv, "open"sv };
// Each alias yields "allow-ask" and "deny-ask" and the like, naming "message", so three allow
// permissions cover that one command.
constexpr std::array DIALOG_ALIASES { Alias { "ask", "message" }, Alias { "confirm", "message" } };

constexpr std::array GLOBAL_SHORTCUT_COMMANDS {
    "is_registered"sv,
    "register"sv,
    "register_all"sv,
    "unregister"sv,
    "unregister_all"sv,
};

constexpr std::array OPENER_COMMANDS { "open_path"sv, "open_url"sv, "reveal_item_in_dir"sv };
// "default_urls" is not a command: as an "allow-" member it becomes "allow-default-urls", the
// identifier of the scope permission built from OPENER_DEFAULT_URLS.
constexpr std::array OPENER_DEFAULT { "open_url"sv, "reveal_item_in_dir"sv, "default_urls"sv };
// Each pattern becomes one scope object {"url": pattern}, so this permission carries four.
constexpr std::array OPENER_DEFAULT_URLS { "mailto:*"sv, "tel:*"sv, "http://*"sv, "https://*"sv };

constexpr std::array UPDATER_COMMANDS { "check"sv, "download"sv, "download_and_install"sv, "install"sv };
constexpr std::array UPDATER_DEFAULT { "check"sv, "download"sv, "install"sv, "download_and_install"sv };

constexpr std::array WINDOW_STATE_COMMANDS { "filename"sv, "restore_state"sv, "save_window_state"sv };
constexpr std::array WINDOW_STATE_DEFAULT { "filename"sv, "restore_state"sv, "save_window_state"sv };

// In the order of their keys.
const std::array<CatalogueTable, 17> FACILITY_CATALOGUES { {
    { "autostart", AUTOSTART_COMMANDS, AUTOSTART_DEFAULT },
    { "core", {}, CORE_DEFAULT, Members::References },
    { "core:app", CORE_APP_COMMANDS, CORE_APP_DEFAULT },
    { "core:event", CORE_EVENT_COMMANDS, CORE_EVENT_DEFAULT },
    { "core:image", CORE_IMAGE_COMMANDS, CORE_IMAGE_DEFAULT },
    { "core:menu", CORE_MENU_COMMANDS, CORE_MENU_DEFAULT },
    { "core:path", CORE_PATH_COMMANDS, CORE_PATH_DEFAULT },
    { "core:resources", CORE_RESOURCES_COMMANDS, CORE_RESOURCES_DEFAULT },
    { "core:tray", CORE_TRAY_COMMANDS, CORE_TRAY_DEFAULT },
    { "core:webview", CORE_WEBVIEW_COMMANDS, CORE_WEBVIEW_DEFAULT },
    { "core:window", CORE_WINDOW_COMMANDS, CORE_WINDOW_DEFAULT },
    { "deep-link", DEEP_LINK_COMMANDS, DEEP_LINK_DEFAULT },
    { "dialog", DIALOG_COMMANDS, DIALOG_DEFAULT, Members::AllowOf, DIALOG_ALIASES },
    { "global-shortcut", GLOBAL_SHORTCUT_COMMANDS, {} },
    { "opener", OPENER_COMMANDS, OPENER_DEFAULT, Members::AllowOf, {},
        ScopePermission { "default_urls", OPENER_DEFAULT_URLS } },
    { "updater", UPDATER_COMMANDS, UPDATER_DEFAULT },
    { "window-state", WINDOW_STATE_COMMANDS, WINDOW_STATE_DEFAULT },
} };

// The shell's own commands, in byte order, and the set that allows all of them.
constexpr std::array APP_COMMANDS {
    "autostart_enabled"sv,
    "biometric_authenticate"sv,
    "biometric_status"sv,
    "copy_secret"sv,
    "hide_quick"sv,
    "open_external"sv,
    "set_autostart"sv,
    "show_main"sv,
    "show_quick"sv,
    "start_oauth"sv,
    "take_oauth_verifier"sv,
};
// The one named set of the shell's catalogue; that catalogue has no default set.
constexpr std::string_view APP_COMMANDS_SET = "allow-app-commands";
// All eleven APP_COMMANDS in another order, so the set allows every shell command.
// ALLOWED_COMMANDS of the access table holds these eleven and five "plugin:" commands.
constexpr std::array APP_COMMANDS_SET_MEMBERS {
    "biometric_status"sv,
    "biometric_authenticate"sv,
    "copy_secret"sv,
    "start_oauth"sv,
    "take_oauth_verifier"sv,
    "open_external"sv,
    "hide_quick"sv,
    "show_quick"sv,
    "show_main"sv,
    "autostart_enabled"sv,
    "set_autostart"sv,
};

// A command's name in permission identifiers: every "_" becomes "-".
std::string kebab(std::string_view command)
{
    // Only '_' changes: "take_oauth_verifier" becomes "take-oauth-verifier", and ':' or '|' are
    // kept.
    std::string name(command);
    for (char& c : name) {
        if (c == '_')
            c = '-';
    }
    return name;
}

std::string allow_identifier(std::string_view command) { return "allow-" + kebab(command); }

// With References the names are copied unchanged; otherwise "show_main" gives "allow-show-main".
// The order of the names is kept.
std::vector<std::string> members_of(Names names, Members members)
{
    std::vector<std::string> identifiers;
    identifiers.reserve(names.size());
    for (std::string_view name : names)
        identifiers.push_back(members == Members::References ? std::string(name) : allow_identifier(name));
    return identifiers;
}

// "allow-K" allows exactly `command` and "deny-K" denies exactly it, where K is
// `name` in kebab case.
void add_pair(PermissionCatalogue& catalogue, std::string_view name, std::string_view command)
{
    // The allow permission fills only allowed_commands and the deny permission only
    // denied_commands; the other fields keep their defaults.
    CommandPermission allow { .identifier = allow_identifier(name), .allowed_commands = { std::string(command) } };
    CommandPermission deny { .identifier = "deny-" + kebab(name), .denied_commands = { std::string(command) } };
    // Both entries are keyed by their own identifiers, so a name and its alias give separate keys,
    // such as "allow-message" and "allow-ask".
    catalogue.permissions.emplace(allow.identifier, std::move(allow));
    catalogue.permissions.emplace(deny.identifier, std::move(deny));
}

PermissionCatalogue app_catalogue()
{
    PermissionCatalogue catalogue;
    for (std::string_view command : APP_COMMANDS)
        add_pair(catalogue, command, command);
    // The set is stored under the same string as its identifier, "allow-app-commands".
    catalogue.sets.emplace(APP_COMMANDS_SET,
        CommandPermissionSet { .identifier = std::string(APP_COMMANDS_SET),
            .description = {},
            .members = members_of(APP_COMMANDS_SET_MEMBERS, Members::AllowOf) });
    return catalogue;
}

PermissionCatalogue facility_catalogue(const CatalogueTable& table)
{
    PermissionCatalogue catalogue;
    // Assigned for every table, even when default_members is empty.
    catalogue.default_set = CommandPermissionSet {
        .identifier = "default", .description = {}, .members = members_of(table.default_members, table.members)
    };
    // Pairs for commands come first, then alias pairs, then the scope permission; an alias named
    // like a command would give the same key twice.
    for (std::string_view command : table.commands)
        add_pair(catalogue, command, command);
    for (const Alias& alias : table.aliases)
        add_pair(catalogue, alias.name, alias.command);
    if (table.scope_permission) {
        std::vector<nlohmann::json> scope;
        for (std::string_view url : table.scope_permission->urls)
            scope.push_back(nlohmann::json { { "url", url } });
        // It has no allowed or denied commands, only scope: for the opener, "allow-default-urls"
        // with the four URL patterns.
        CommandPermission permission { .identifier = allow_identifier(table.scope_permission->name),
            .allowed_scope = std::move(scope) };
        catalogue.permissions.emplace(permission.identifier, std::move(permission));
    }
    return catalogue;
}

} // namespace

platform::bridge::PermissionCatalogues build_catalogues()
{
    platform::bridge::PermissionCatalogues catalogues;
    // The shell's catalogue is added under "__app-acl__" first, then the facilities follow in
    // table order.
    catalogues.emplace(APP_CATALOGUE_KEY, app_catalogue());
    for (const CatalogueTable& table : FACILITY_CATALOGUES)
        catalogues.emplace(table.key, facility_catalogue(table));
    return catalogues;
}

} // namespace manifest
