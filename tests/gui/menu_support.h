#pragma once

// Support for the GUI tests of the menus, the status-bar item and the hot keys:
// the main-loop pump with a deadline, a status-bar host (StatusNotifierWatcher)
// on its own connection to the session bus, a dbusmenu client, the labels of a
// window's menu bar, and running the X tools. Main thread.

#include "platform/webview/window.h"

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace menu_test_support {

using namespace std::chrono_literals;

// Turns the main loop until `condition` holds; false when `deadline` passes first.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 20s);

// Runs an X tool (xdotool ...) without a shell and waits for it; true on status 0.
bool run(const std::vector<std::string>& argv);

// Presents the window and waits until it is the active toplevel.
bool focus(const platform::webview::Window&);

// A menu as labels: a submenu is "title" followed by its children in brackets,
// a separator "-", mnemonic underscores removed.
struct MenuNode {
    std::string label;
    std::string accelerator; // as GTK shows it ("<Primary>r"); empty when none
    std::vector<MenuNode> children;
    bool operator==(const MenuNode&) const = default;
    friend void PrintTo(const MenuNode& node, std::ostream* out)
    {
        *out << node.label;
        if (!node.accelerator.empty())
            *out << " (" << node.accelerator << ")";
        if (!node.children.empty()) {
            *out << " [";
            for (auto& child : node.children) {
                PrintTo(child, out);
                *out << (&child == &node.children.back() ? "" : ", ");
            }
            *out << "]";
        }
    }
};

// The menu bar at the top of the window, or nothing.
std::optional<std::vector<MenuNode>> menu_bar(const platform::webview::Window&);

// Activates the entry at the path of labels, as a click does; false when missing.
bool click(const platform::webview::Window&, const std::vector<std::string>& path);

// Evaluates a script in the window's page; its value as JSON text, or nothing.
std::optional<std::string> eval(const platform::webview::Window&, const std::string& script);

// A StatusNotifierWatcher on a connection of its own: it accepts every item's
// registration, as a desktop's status-bar host would.
class StatusNotifierWatcher {
public:
    StatusNotifierWatcher();
    ~StatusNotifierWatcher();

    // The registered items as (bus name, object path).
    std::vector<std::pair<std::string, std::string>> items() const { return m_items; }
    GDBusConnection* connection() const { return m_connection; }

private:
    GDBusConnection* m_connection = nullptr;
    guint m_registration = 0;
    guint m_owner = 0;
    std::vector<std::pair<std::string, std::string>> m_items;
    static void on_method_call(GDBusConnection*, const char* sender, const char* path, const char* interface,
        const char* method, GVariant* parameters, GDBusMethodInvocation*, gpointer data) noexcept;
    static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* property,
        GError**, gpointer data) noexcept;
};

// A property of a status-bar item, or nothing.
std::optional<std::string> item_property(
    GDBusConnection*, const std::string& name, const std::string& path, const char* property);

// An entry of an exported dbusmenu: its id and label.
struct DBusMenuEntry {
    int id = 0;
    std::string label;
    std::string type; // "separator" or ""
    std::vector<std::string> shortcut;
};

std::vector<DBusMenuEntry> dbus_menu_layout(GDBusConnection*, const std::string& name, const std::string& path);
// Sends the "clicked" event for the entry, as a status-bar host does on a click.
bool dbus_menu_click(GDBusConnection*, const std::string& name, const std::string& path, int id);

} // namespace menu_test_support
