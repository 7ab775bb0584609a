#pragma once

// The status-bar item: an AppIndicator (a StatusNotifierItem on the session bus,
// or an X11 tray icon where no StatusNotifierItem host runs) with an icon and a
// menu. A click on the icon opens the menu; clicks on its MenuItems reach the
// menu listeners (menu.h).

#include "platform/base/result.h"
#include "platform/webview/context.h"
#include "platform/webview/menu.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::webview {

class App;

class TrayIconBuilder {
public:
    explicit TrayIconBuilder(std::string id);

    // The icon's pixels are copied.
    TrayIconBuilder& icon(const Icon&);
    TrayIconBuilder& menu(Menu);

    // Shows the item. The icon is written once, as a PNG, to
    // $XDG_RUNTIME_DIR/<application identifier>/<id>.png, where the status-bar
    // host reads it. The item stays until the process ends. Main thread.
    Result<void> build(App&);

private:
    std::string m_id;
    std::vector<std::uint8_t> m_rgba;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    Menu m_menu;
};

} // namespace platform::webview
