#pragma once

// A desktop's status-bar host in miniature, for tests: it owns
// org.kde.StatusNotifierWatcher on the session bus (on a connection and a thread
// of its own, so it answers whatever the test's thread does), accepts every
// item's registration, and reads and clicks the items' menus through
// com.canonical.dbusmenu as a panel does.
//
// The menu calls wait for their answers while turning the calling thread's
// default main context, so an item served by the same thread (a GUI test's own
// application) answers too.

#include <gio/gio.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace status_notifier {

struct Item {
    std::string bus_name;
    std::string path;
};

struct MenuEntry {
    int id = 0;
    std::string label; // mnemonic underscores as exported
    std::string type; // "separator", or empty for a plain item
    std::vector<std::string> shortcut; // e.g. { "Control", "Alt", "p" }
};

class Host {
public:
    // Returns once the watcher's name is owned (ok() tells).
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool ok() const { return m_owned; }
    std::vector<Item> items() const;
    // The first item registered, waiting for it up to `deadline`.
    std::optional<Item> wait_for_item(std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;

    // A string or object-path property of org.kde.StatusNotifierItem.
    std::optional<std::string> property(const Item&, const char* name) const;
    // The top-level entries of the item's menu.
    std::vector<MenuEntry> menu(const Item&) const;
    // The "clicked" event for the entry, as a panel sends it; true once delivered.
    bool click(const Item&, int id) const;

private:
    GDBusConnection* m_connection = nullptr;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
    bool m_owned = false;
    mutable std::mutex m_mutex;
    std::vector<Item> m_items;

    static void on_method_call(GDBusConnection*, const char* sender, const char* path, const char* interface,
        const char* method, GVariant* parameters, GDBusMethodInvocation*, gpointer data) noexcept;
    static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* property,
        GError**, gpointer data) noexcept;
};

} // namespace status_notifier
