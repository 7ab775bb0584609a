/*
 * Builds the application menu and the tray menu from texts translated at install time, installs
 * them on the app, and routes clicks by item id to window, reload, lock and exit actions. install
 * adds the application menu first, then the tray menu, and needs the app context's default window
 * icon to be present. The "quit" id appears in both menus, so one dispatch handles either.
 */
#include "menu.h"

#include "i18n.h"
#include "platform/webview/menu.h"
#include "platform/webview/tray.h"
#include "windows.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace menu {

namespace wv = platform::webview;

namespace {

// The menus' fixed title: the product's name, in every language.
constexpr std::string_view APP_SUBMENU_TITLE = "Kestrafel";
constexpr std::string_view TRAY_ID = "kestrafel";

// Every item made here is enabled; the accelerator defaults to none.
wv::MenuItem item(std::string_view id, std::string_view text, std::optional<std::string> accelerator = std::nullopt)
{
    return wv::MenuItem { std::string(id), std::string(text), true, std::move(accelerator) };
}

} // namespace

platform::Result<void> install_app_menu(wv::App& app)
{
    using P = wv::PredefinedMenuItem;

    wv::Submenu app_submenu { std::string(APP_SUBMENU_TITLE),
        { P::About, P::Separator, P::Hide, P::HideOthers, P::ShowAll, P::Separator,
            item("quit", i18n::t("quit"), "CmdOrCtrl+Q") } };

    wv::Submenu edit { std::string(i18n::t("edit")),
        { P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste, P::SelectAll } };

    wv::Submenu view { std::string(i18n::t("view")), {} };
    view.items.emplace_back(item("reload", i18n::t("reload"), "CmdOrCtrl+R"));

    wv::Submenu window { std::string(i18n::t("window")), { P::Minimize, P::CloseWindow } };

    wv::Menu app_menu;
    app_menu.items.emplace_back(std::move(app_submenu));
    app_menu.items.emplace_back(std::move(edit));
    app_menu.items.emplace_back(std::move(view));
    app_menu.items.emplace_back(std::move(window));
    // Returning here skips registering the listener, so a failed menu install leaves no click
    // handler.
    if (auto installed = wv::set_app_menu(app, std::move(app_menu)); !installed)
        return installed;

    // One listener for both menus.
    wv::on_menu_event(app, [](wv::App& app, const wv::MenuEvent& event) { on_menu(app, event.id); });
    return {};
}

platform::Result<void> install(wv::App& app)
{
    if (auto installed = install_app_menu(app); !installed)
        return installed;

    wv::Menu tray_menu;
    tray_menu.items.emplace_back(item("open", i18n::t("open")));
    tray_menu.items.emplace_back(item("search", i18n::t("search"), "CmdOrCtrl+Alt+P"));
    tray_menu.items.emplace_back(item("lock", i18n::t("lock")));
    tray_menu.items.emplace_back(wv::PredefinedMenuItem::Separator);
    tray_menu.items.emplace_back(item("quit", i18n::t("quit")));

    const auto& icon = app.context().default_window_icon;
    // The tray cannot be built without an icon, so a missing icon aborts the process instead of
    // returning an error.
    if (!icon) {
        // The manifest always carries the icon; without it the build is broken.
        std::fputs("app icon\n", stderr);
        std::abort();
    }
    // The builder's result becomes install's result; if it fails, the application menu and
    // listener stay installed.
    return wv::TrayIconBuilder(std::string(TRAY_ID)).icon(*icon).menu(std::move(tray_menu)).build(app);
}

void on_menu(wv::App& app, std::string_view id)
{
    if (id == "search") {
        windows::toggle_quick(app);
    } else if (id == "reload") {
        // Reload is skipped when no main window exists, and the script's result is discarded.
        if (auto main = app.window(windows::MAIN_LABEL))
            (void)main->eval("location.reload()");
    } else if (id == "open") {
        windows::show_main(app, std::nullopt);
    } else if (id == "lock") {
        (void)app.emit("lock-vault", nullptr);
    } else if (id == "quit") {
        // Status 0 for the quit item of either menu.
        app.exit(0);
    }
}

} // namespace menu
