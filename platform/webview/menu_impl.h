#pragma once

// Private to platform/: the menu machinery behind menu.h and tray.h. It is one of
// the framework's own facilities, so that it hears of every window: each window
// gets the application's key bindings, and each decorated window a menu bar.
// Everything here runs on the main thread, except adding a listener.

#include "platform/base/glib_ptr.h"
#include "platform/webview/app_impl.h"
#include "platform/webview/menu.h"
#include "platform/webview/window_impl.h"

#include <gtk/gtk.h>

#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace platform::webview {

// What a click or a key does: an item of the application's own, by id, or one of
// the platform's standard actions.
using MenuAction = std::variant<std::string, PredefinedMenuItem>;

// An accelerator connected to the application's shared accelerator group;
// disconnected when it goes.
class AccelConnection {
public:
    AccelConnection(GtkAccelGroup*, guint key, GdkModifierType, GClosure*);
    AccelConnection(AccelConnection&&) noexcept;
    AccelConnection& operator=(AccelConnection&&) = delete;
    ~AccelConnection();

private:
    GObjectPtr<GtkAccelGroup> m_group;
    GClosure* m_closure = nullptr; // one reference held
};

class MenuFacility final : public Facility, public std::enable_shared_from_this<MenuFacility> {
public:
    std::string_view name() const override { return "menu"; }
    // Installs the default application menu.
    Result<void> initialize(App&, const nlohmann::json& settings) override;
    // Adds the key bindings to the window and, when it is decorated, a menu bar.
    void on_window_created(App&, Window&) override;

    Result<void> set_app_menu(Menu);
    void add_listener(MenuEventHandler);

    // Fills a menu (a menu bar, a menu) with widgets for the entries. Items act on
    // `target`, or on the active window when it is null. The entries must have
    // passed check_accelerators. Accelerators are shown; with `menu_keys` they
    // are also bound in that group, where they work while the menu is open (and
    // a status-bar host reads them).
    void fill(GtkMenuShell*, const std::vector<MenuEntry>&, const std::shared_ptr<Window::Impl>& target,
        GtkAccelGroup* menu_keys = nullptr);

    // Runs the action of a click or key; main thread.
    void activate(const MenuAction&, std::shared_ptr<Window::Impl> target);

    // The application's window for a GTK window, if it is one.
    std::shared_ptr<Window::Impl> window_of(GtkWindow*) const;

    // Keeps a status-bar item alive until the process ends.
    void keep(GObjectPtr<GObject>);

private:
    void bind_accelerators(const std::vector<MenuEntry>&);
    void attach_menu_bar(const std::shared_ptr<Window::Impl>&);
    std::shared_ptr<Window::Impl> active_window() const;
    void run_standard(App&, PredefinedMenuItem, const std::shared_ptr<Window::Impl>& target);

    std::weak_ptr<App::Impl> m_app;
    std::string m_product_name;
    GObjectPtr<GtkAccelGroup> m_accel_group;
    Menu m_app_menu;
    std::vector<AccelConnection> m_bindings;

    struct MenuBar {
        std::weak_ptr<Window::Impl> window;
        GObjectPtr<GtkWidget> widget;
    };
    std::vector<MenuBar> m_menu_bars;

    std::mutex m_listeners_mutex;
    std::vector<MenuEventHandler> m_listeners;

    std::vector<GObjectPtr<GObject>> m_kept;
};

// The framework's menu facility, registered by every AppBuilder.
std::shared_ptr<Facility> make_menu_facility();
// The application's menu facility, or null when it is gone.
std::shared_ptr<MenuFacility> menu_facility(const App&);

// Every accelerator of the entries parses; else the first parser error.
Result<void> check_accelerators(const std::vector<MenuEntry>&);

} // namespace platform::webview
