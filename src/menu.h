#pragma once

// The shell's two menus: the application menu (the product's submenu, Edit, View
// and Window) and the status-bar item's menu (open, search, lock, quit), and the
// dispatcher that every click on one of the shell's own items reaches.
//
// Threading: everything here runs on the main thread.

#include "platform/base/result.h"
#include "platform/webview/app.h"

#include <string_view>

namespace menu {

// Builds both menus, installs the application menu, registers the menu listener
// and shows the status-bar item. The texts are looked up once, now. The first
// error of the framework is returned unchanged.
platform::Result<void> install(platform::webview::App& app);

// The first half of install: the application menu and the menu listener.
platform::Result<void> install_app_menu(platform::webview::App& app);

// The dispatcher: "search", "reload", "open", "lock" and "quit", matched byte for
// byte; any other id does nothing. Never fails: every error is ignored.
void on_menu(platform::webview::App& app, std::string_view id);

} // namespace menu
