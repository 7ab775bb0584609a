#pragma once

// Native menus: the application menu (a menu bar on the application's decorated
// windows, its key bindings active in every window) and the menus of status-bar
// items (tray.h). Menus are plain values; installing one builds the widgets.
//
// Threading: set_app_menu runs on the main thread; on_menu_event may be called
// from any thread. Menu listeners run on the main thread.

#include "platform/base/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::webview {

class App;

// The platform's standard items. Their texts, keys and actions are the
// platform's own; they never reach the menu listeners.
//
//   About        an About dialog with the product's name, version and icon
//   Hide         hides every window of the application (App::hide)
//   HideOthers   nothing: an X11 client has no way to hide other applications
//   ShowAll      nothing, for the same reason
//   Undo, Redo, Cut, Copy, Paste, SelectAll
//                the web engine's editing command in the web view of the window
//                the menu belongs to (the active window for a status-bar menu);
//                their keys (Ctrl+Z, Ctrl+Shift+Z, Ctrl+X, Ctrl+C, Ctrl+V,
//                Ctrl+A) are shown and left to the web view, so pages see them
//   Minimize     iconifies that window
//   CloseWindow  asks that window to close (a CloseRequested event); Ctrl+W
//   Quit         the application's orderly exit with status 0; Ctrl+Q
//   Separator    a separator line
enum class PredefinedMenuItem {
    About,
    Hide,
    HideOthers,
    ShowAll,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Minimize,
    CloseWindow,
    Quit,
    Separator,
};

// An item of the application's own: a click, or its accelerator in the
// application menu, reaches the menu listeners with its id.
struct MenuItem {
    std::string id;
    std::string text; // shown as is (no mnemonics)
    bool enabled = true;
    // "CmdOrCtrl+R" (accelerator.h). In the application menu the key works in
    // every window of the application; in a status-bar menu it is only shown.
    std::optional<std::string> accelerator;
};

struct MenuEntry;

struct Submenu {
    std::string text;
    std::vector<MenuEntry> items;
    bool enabled = true;
};

struct MenuEntry : std::variant<MenuItem, PredefinedMenuItem, Submenu> {
    using Base = std::variant<MenuItem, PredefinedMenuItem, Submenu>;
    using Base::Base;
    const Base& base() const { return *this; }
};

struct Menu {
    std::vector<MenuEntry> items;
};

struct MenuEvent {
    std::string id;
};

using MenuEventHandler = std::function<void(App&, const MenuEvent&)>;

// The framework's default application menu, in place from the moment the
// application is built until set_app_menu replaces it: the product's submenu
// (About, Hide, Hide Others, Show All, Quit), Edit and Window.
Menu default_app_menu(std::string_view product_name);

// Replaces the application menu: rebuilds the menu bar of every decorated window,
// now and later, and the key bindings of every window. Fails, changing nothing,
// when an accelerator does not parse. Main thread.
Result<void> set_app_menu(App&, Menu);

// Adds a listener for clicks on MenuItems of the application menu and of every
// status-bar menu, and for their accelerators. Listeners are never removed; each
// runs once per click, on the main thread. Any thread.
void on_menu_event(App&, MenuEventHandler);

} // namespace platform::webview
