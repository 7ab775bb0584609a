// Notification centres on D-Bus signals: logind and the screensavers (GDBus).
//
// Each source is a signal of one well-known name. The bus connection is a private
// one per bus type, so that a restart of the system bus cannot end the process (the
// shared connections exit on close). Everything runs on the main context.

#include "platform/appkit/dbus_notification_center.h"

#include "platform/appkit/notification_center.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/main_thread.h"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform::appkit {

namespace {

constexpr const char* login1_name = "org.freedesktop.login1";
constexpr const char* login1_path = "/org/freedesktop/login1";
constexpr const char* login1_manager = "org.freedesktop.login1.Manager";
constexpr const char* login1_session = "org.freedesktop.login1.Session";

enum class Argument {
    None, // the signal carries nothing to check
    TrueFlag, // the signal's single boolean argument must be true
};

struct Source {
    GBusType bus;
    const char* name;
    const char* interface;
    const char* member;
    Argument argument;
    std::string path; // empty: any object path
};

struct Watch {
    Source source;
    std::function<void()> block;
    GObjectPtr<GDBusConnection> connection;
    std::string owner; // unique name of the current owner of source.name; empty: none
    guint name_watch = 0;
    guint subscription = 0;
    bool ready = false;
    // Counts the owners seen of source.name, so that a session look-up made for
    // an earlier owner is dropped.
    unsigned generation = 0;

    ~Watch()
    {
        if (subscription)
            g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
        if (name_watch)
            g_bus_unwatch_name(name_watch);
    }
};

// Sources still being set up.
std::size_t g_pending = 0;

// Observers are never removed: the watches live as long as the process.
std::vector<std::unique_ptr<Watch>>& watches()
{
    static std::vector<std::unique_ptr<Watch>> all;
    return all;
}

using ConnectionUser = std::function<void(GDBusConnection*)>;

struct Bus {
    GObjectPtr<GDBusConnection> connection;
    bool connecting = false;
    bool failed = false;
    std::vector<ConnectionUser> waiting;
};

Bus& bus(GBusType type)
{
    static Bus system;
    static Bus session;
    return type == G_BUS_TYPE_SYSTEM ? system : session;
}

void on_connection_ready(GObject*, GAsyncResult* result, gpointer data) noexcept
{
    auto& b = *static_cast<Bus*>(data);
    GErrorOut error;
    b.connection = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_finish(result, error.out()));
    b.connecting = false;
    b.failed = !b.connection;
    auto waiting = std::move(b.waiting);
    for (auto& use : waiting)
        use(b.connection.get()); // null when the bus cannot be reached
}

// Runs `use` with the bus's connection once it is open, or with null when the bus
// cannot be reached.
void with_bus(GBusType type, ConnectionUser use)
{
    auto& b = bus(type);
    if (b.connection || b.failed) {
        use(b.connection.get());
        return;
    }
    b.waiting.push_back(std::move(use));
    if (b.connecting)
        return;
    GErrorOut error;
    GUniquePtr<char> address(g_dbus_address_get_for_bus_sync(type, nullptr, error.out()));
    if (!address) {
        b.failed = true;
        auto waiting = std::move(b.waiting);
        for (auto& u : waiting)
            u(nullptr);
        return;
    }
    b.connecting = true;
    g_dbus_connection_new_for_address(address.get(),
        static_cast<GDBusConnectionFlags>(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, on_connection_ready, &b);
}

void mark_ready(Watch& watch)
{
    if (!watch.ready) {
        watch.ready = true;
        --g_pending;
    }
}

void mark_pending(Watch& watch)
{
    if (watch.ready) {
        watch.ready = false;
        ++g_pending;
    }
}

void on_name_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) noexcept
{
    auto& watch = *static_cast<Watch*>(data);
    watch.owner = owner;
    mark_ready(watch);
}

void on_name_vanished(GDBusConnection*, const gchar*, gpointer data) noexcept
{
    auto& watch = *static_cast<Watch*>(data);
    watch.owner.clear();
    mark_ready(watch);
}

void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* parameters,
    gpointer data) noexcept
{
    auto& watch = *static_cast<Watch*>(data);
    // The bus filters broadcasts by the name's owner, but a signal addressed to us
    // reaches us whatever its sender: only the owner we track counts.
    if (watch.owner.empty() || !sender || watch.owner != sender)
        return;
    if (watch.source.argument == Argument::TrueFlag) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
            return;
        gboolean flag = FALSE;
        g_variant_get(parameters, "(b)", &flag);
        if (!flag)
            return; // waking, or the screensaver going off
    }
    watch.block();
}

void start_watch(Watch& watch, GDBusConnection* connection)
{
    if (!connection) {
        mark_ready(watch);
        return;
    }
    watch.connection = GObjectPtr<GDBusConnection>::retain(connection);
    const auto& s = watch.source;
    watch.subscription = g_dbus_connection_signal_subscribe(connection, s.name, s.interface, s.member,
        s.path.empty() ? nullptr : s.path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, &watch, nullptr);
    // The first owner look-up goes out after the match rule, so once it answers
    // the bus applies the rule.
    watch.name_watch = g_bus_watch_name_on_connection(
        connection, s.name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_name_appeared, on_name_vanished, &watch, nullptr);
}

Watch& add_watch(Source source, std::function<void()> block)
{
    auto watch = std::make_unique<Watch>();
    watch->source = std::move(source);
    watch->block = std::move(block);
    ++g_pending;
    auto& all = watches();
    all.push_back(std::move(watch));
    return *all.back();
}

void watch_source(Source source, std::function<void()> block)
{
    auto& watch = add_watch(std::move(source), std::move(block));
    with_bus(watch.source.bus, [&watch](GDBusConnection* connection) { start_watch(watch, connection); });
}

// --- This process's logind session ---
//
// The Lock signal comes from this process's session object, whose path only logind
// can tell. logind may start after the shell, or start again: its name is watched,
// and whenever an owner appears the session is looked up anew and the signal of
// that path subscribed to.

struct SessionLookup {
    Watch* watch;
    GObjectPtr<GDBusConnection> connection;
    unsigned generation;
    bool tried_session_id = false;
};

void drop_subscription(Watch& watch)
{
    if (watch.subscription)
        g_dbus_connection_signal_unsubscribe(watch.connection.get(), watch.subscription);
    watch.subscription = 0;
}

void on_match_rule_applied(GObject* object, GAsyncResult* result, gpointer data) noexcept
{
    std::unique_ptr<SessionLookup> lookup(static_cast<SessionLookup*>(data));
    GErrorOut error;
    GUniquePtr<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(object), result, error.out()));
    if (lookup->generation == lookup->watch->generation)
        mark_ready(*lookup->watch);
}

void finish_lookup(std::unique_ptr<SessionLookup> lookup, std::optional<std::string> path)
{
    auto& watch = *lookup->watch;
    if (lookup->generation != watch.generation)
        return; // logind went or changed owner meanwhile; a newer look-up is under way
    if (!path) {
        mark_ready(watch); // no session: nothing to watch
        return;
    }
    watch.source.path = std::move(*path);
    const auto& s = watch.source;
    watch.subscription = g_dbus_connection_signal_subscribe(lookup->connection.get(), s.name, s.interface, s.member,
        s.path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, &watch, nullptr);
    // The bus handles one connection's messages in order: once this call is
    // answered, the match rule sent before it applies.
    auto* connection = lookup->connection.get();
    g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer",
        "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_match_rule_applied, lookup.release());
}

void ask_session_by_id(std::unique_ptr<SessionLookup> lookup);

void on_session_reply(GObject* object, GAsyncResult* result, gpointer data) noexcept
{
    std::unique_ptr<SessionLookup> lookup(static_cast<SessionLookup*>(data));
    GErrorOut error;
    GUniquePtr<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(object), result, error.out()));
    if (reply && g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(o)"))) {
        const char* path = nullptr;
        g_variant_get(reply.get(), "(&o)", &path);
        finish_lookup(std::move(lookup), std::string(path));
        return;
    }
    if (!lookup->tried_session_id) {
        ask_session_by_id(std::move(lookup));
        return;
    }
    finish_lookup(std::move(lookup), std::nullopt);
}

void call_manager(std::unique_ptr<SessionLookup> lookup, const char* method, GVariant* parameters)
{
    auto* connection = lookup->connection.get();
    g_dbus_connection_call(connection, login1_name, login1_path, login1_manager, method, parameters,
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, on_session_reply, lookup.release());
}

// Falls back on the session named by XDG_SESSION_ID, for a process that logind
// does not count in a session (started by a service manager, say).
void ask_session_by_id(std::unique_ptr<SessionLookup> lookup)
{
    lookup->tried_session_id = true;
    const char* id = std::getenv("XDG_SESSION_ID");
    if (!id || !*id) {
        finish_lookup(std::move(lookup), std::nullopt);
        return;
    }
    call_manager(std::move(lookup), "GetSession", g_variant_new("(s)", id));
}

void on_logind_appeared(GDBusConnection* connection, const gchar*, const gchar* owner, gpointer data) noexcept
{
    auto& watch = *static_cast<Watch*>(data);
    watch.owner = owner;
    ++watch.generation;
    drop_subscription(watch);
    mark_pending(watch);
    auto lookup = std::make_unique<SessionLookup>(
        SessionLookup { &watch, GObjectPtr<GDBusConnection>::retain(connection), watch.generation });
    call_manager(std::move(lookup), "GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(getpid())));
}

void on_logind_vanished(GDBusConnection*, const gchar*, gpointer data) noexcept
{
    auto& watch = *static_cast<Watch*>(data);
    watch.owner.clear();
    ++watch.generation;
    drop_subscription(watch);
    mark_ready(watch); // nothing to set up until logind is back
}

void watch_session_lock(std::function<void()> block)
{
    auto& watch = add_watch(
        Source { G_BUS_TYPE_SYSTEM, login1_name, login1_session, "Lock", Argument::None, {} }, std::move(block));
    with_bus(G_BUS_TYPE_SYSTEM, [&watch](GDBusConnection* connection) {
        if (!connection) {
            mark_ready(watch);
            return;
        }
        watch.connection = GObjectPtr<GDBusConnection>::retain(connection);
        watch.name_watch = g_bus_watch_name_on_connection(connection, login1_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
            on_logind_appeared, on_logind_vanished, &watch, nullptr);
    });
}

} // namespace

namespace detail {

std::size_t pending_sources() { return g_pending; }

} // namespace detail

NotificationCenter NotificationCenter::workspace() { return NotificationCenter(Kind::Workspace); }

NotificationCenter NotificationCenter::distributed() { return NotificationCenter(Kind::Distributed); }

void NotificationCenter::add_observer(std::string_view name, std::function<void()> block) const
{
    assert_main_thread();
    if (m_kind == Kind::Workspace && name == workspace_will_sleep_notification) {
        watch_source(Source { G_BUS_TYPE_SYSTEM, login1_name, login1_manager, "PrepareForSleep", Argument::TrueFlag,
                         login1_path },
            std::move(block));
    } else if (m_kind == Kind::Workspace && name == workspace_screens_did_sleep_notification) {
        // KDE and others own the freedesktop name, GNOME its own; each has one owner.
        watch_source(Source { G_BUS_TYPE_SESSION, "org.freedesktop.ScreenSaver", "org.freedesktop.ScreenSaver",
                         "ActiveChanged", Argument::TrueFlag, {} },
            block);
        watch_source(Source { G_BUS_TYPE_SESSION, "org.gnome.ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged",
                         Argument::TrueFlag, {} },
            std::move(block));
    } else if (m_kind == Kind::Distributed && name == screen_is_locked_notification) {
        watch_session_lock(std::move(block));
    }
}

} // namespace platform::appkit
