/*
 * Starts a private dbus-daemon as a child process and connects test peers to it. PrivateBus spawns
 * the daemon, reads the address it prints, and on destruction terminates and reaps it. BusPeer
 * opens its own message-bus connection to that address. own, release, emit and unique_names make
 * blocking calls to the bus driver. serve registers an object whose incoming method calls
 * on_method_call hands to handlers by name. Each registration's Served record is both the
 * registration's user data and owned by the peer, so it lives until the destructor unregisters it.
 */
#include "bus_support.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
// Lets Served::node, a GUniquePtr<GDBusNodeInfo>, drop its reference with g_dbus_node_info_unref.
template <> struct GDeleter<GDBusNodeInfo> {
    void operator()(GDBusNodeInfo* p) const noexcept { g_dbus_node_info_unref(p); }
};
} // namespace platform

namespace test_support {

PrivateBus::PrivateBus()
{
    // --nofork keeps the daemon itself as the spawned child, so m_pid is what the destructor
    // signals; --print-address=1 sends the address to stdout, which is the `out` pipe.
    const char* argv[] = { "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", nullptr };
    int out = -1;
    platform::GErrorOut error;
    // G_SPAWN_DO_NOT_REAP_CHILD keeps the pid from being reaped until the destructor's waitpid.
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &m_pid,
            nullptr, &out, nullptr, error.out())) {
        std::fprintf(stderr, "cannot start dbus-daemon: %s\n", error.message());
        std::abort();
    }
    // The daemon prints its address, one line, once it listens.
    char c = 0;
    // Reads byte by byte up to the newline, which is not kept; if the daemon dies first, read
    // returns 0 and the address stays empty.
    while (::read(out, &c, 1) == 1 && c != '\n')
        m_address += c;
    ::close(out);
    if (m_address.empty()) {
        std::fprintf(stderr, "dbus-daemon printed no address\n");
        std::abort();
    }
}

// SIGTERM, then a blocking waitpid, so the daemon is gone and reaped before the next test starts
// another.
PrivateBus::~PrivateBus()
{
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    g_spawn_close_pid(m_pid);
}

// One per serve call. node must outlive the registration, which points into node->interfaces[0].
// handlers are searched in order, and registration is the id the destructor unregisters.
struct BusPeer::Served {
    platform::GUniquePtr<GDBusNodeInfo> node;
    std::vector<std::pair<std::string, MethodHandler>> handlers;
    guint registration = 0;
};

namespace {

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) noexcept
{
    // data is the Served that serve passed as user data. With duplicate names, only the first
    // handler is ever called.
    auto& served = *static_cast<BusPeer::Served*>(data);
    for (auto& [name, handler] : served.handlers) {
        if (name == method) {
            handler(invocation, parameters);
            return;
        }
    }
    // A method with no handler is answered at once with an error whose message is the method's
    // name.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

} // namespace

BusPeer::BusPeer(const std::string& address)
{
    platform::GErrorOut error;
    // MESSAGE_BUS_CONNECTION makes the connection say Hello before returning, so unique_name() has
    // a value as soon as the constructor ends.
    m_connection = platform::GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(address.c_str(),
        static_cast<GDBusConnectionFlags>(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
    if (!m_connection) {
        std::fprintf(stderr, "cannot connect to %s: %s\n", address.c_str(), error.message());
        std::abort();
    }
}

BusPeer::~BusPeer()
{
    // Unregisters before closing; the Served records are freed after this body, with m_served,
    // once nothing can call into them.
    for (auto& served : m_served)
        g_dbus_connection_unregister_object(m_connection.get(), served->registration);
    g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
}

std::string BusPeer::unique_name() const { return g_dbus_connection_get_unique_name(m_connection.get()); }

bool BusPeer::own(const std::string& name)
{
    // On a failed call the reply is null and result stays 0, so own returns false. DO_NOT_QUEUE
    // means a name owned elsewhere is refused rather than queued.
    platform::GUniquePtr<GVariant> reply(
        g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name.c_str(), 4u /* DO_NOT_QUEUE */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    guint32 result = 0;
    if (reply)
        g_variant_get(reply.get(), "(u)", &result);
    return result == 1 /* PRIMARY_OWNER */;
}

void BusPeer::release(const std::string& name)
{
    // The reply is discarded; a failure goes unreported.
    platform::GUniquePtr<GVariant> reply(g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus",
        "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name.c_str()),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
}

void BusPeer::serve(const std::string& path, const std::string& introspection,
    std::vector<std::pair<std::string, MethodHandler>> handlers)
{
    auto served = std::make_unique<Served>();
    // A parse error leaves node null. Only the first interface of the XML is registered.
    served->node.reset(g_dbus_node_info_new_for_xml(introspection.c_str(), nullptr));
    if (!served->node || !served->node->interfaces || !served->node->interfaces[0]) {
        std::fprintf(stderr, "bad introspection XML\n");
        std::abort();
    }
    served->handlers = std::move(handlers);
    static const GDBusInterfaceVTable vtable { on_method_call, nullptr, nullptr, { nullptr } };
    // served.get() stays valid after push_back, because the vector moves the unique_ptr and not
    // the Served itself.
    served->registration = g_dbus_connection_register_object(
        m_connection.get(), path.c_str(), served->node->interfaces[0], &vtable, served.get(), nullptr, nullptr);
    m_served.push_back(std::move(served));
}

void BusPeer::emit(const char* destination, const std::string& path, const std::string& interface,
    const std::string& member, GVariant* parameters)
{
    g_dbus_connection_emit_signal(
        m_connection.get(), destination, path.c_str(), interface.c_str(), member.c_str(), parameters, nullptr);
    // The bus handles a connection's messages in order: once it has answered
    // this call, it has routed the signal.
    platform::GUniquePtr<GVariant> reply(g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus",
        "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
}

std::vector<std::string> BusPeer::unique_names() const
{
    std::vector<std::string> names;
    // ListNames returns both well-known names and unique names. A failed call gives an empty list.
    platform::GUniquePtr<GVariant> reply(g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus",
        "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    if (!reply)
        return names;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(as)", &iter);
    platform::GUniquePtr<GVariantIter> owned(iter);
    const char* name = nullptr;
    // "&s" borrows into reply, so each name is copied before reply is freed. Names starting with
    // ':' are unique names, and our own is skipped.
    while (g_variant_iter_next(iter, "&s", &name)) {
        if (name[0] == ':' && unique_name() != name)
            names.emplace_back(name);
    }
    return names;
}

} // namespace test_support
