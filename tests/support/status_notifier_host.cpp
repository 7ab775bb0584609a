/*
 * A session-bus watcher for status-notifier items, used by tests to see what the program under
 * test registers. The constructor starts a thread with its own main context, opens a private bus
 * connection, exports the watcher object and asks for the watcher name without queueing. The
 * thread's loop runs only if it becomes the name's primary owner; registrations are then recorded
 * under a mutex and announced with a signal. Test-thread queries (items, item properties, the menu
 * layout, clicks) make asynchronous bus calls and turn the caller's thread-default context until
 * each reply arrives. The destructor quits that loop from its own context, joins the thread and
 * closes the connection.
 */
#include "status_notifier_host.h"

#include "platform/base/glib_ptr.h"

#include <condition_variable>

namespace status_notifier {

namespace {

// Introspection data for the one interface exported; only its first interface is registered.
constexpr const char* WATCHER_XML = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Turns the calling thread's default main context until `done` or the deadline.
template <typename Condition> bool turn_until(Condition done, std::chrono::milliseconds deadline)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    // When no context has been pushed on this thread, this returns null, and iterating null turns
    // the global default context.
    auto* context = g_main_context_get_thread_default();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        if (!g_main_context_iteration(context, FALSE))
            g_usleep(2000);
    }
    return true;
}

// Filled in by the reply callback; done tells turn_until to stop.
struct Call {
    bool done = false;
    platform::GUniquePtr<GVariant> reply;
};

platform::GUniquePtr<GVariant> call(GDBusConnection* connection, const Item& item, const std::string& path,
    const char* interface, const char* method, GVariant* parameters, const char* reply_type)
{
    Call pending;
    // GDBus delivers the reply on the thread-default context of the calling thread, which is the
    // context turn_until turns below.
    g_dbus_connection_call(
        connection, item.bus_name.c_str(), path.c_str(), interface, method, parameters,
        reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
            auto* pending = static_cast<Call*>(data);
            // No GError is passed, so a failed call leaves reply empty; callers treat an empty
            // reply as failure.
            pending->reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
            pending->done = true;
        },
        &pending);
    turn_until([&] { return pending.done; }, std::chrono::seconds(15));
    return std::move(pending.reply);
}

} // namespace

Host::Host()
{
    std::mutex started_mutex;
    std::condition_variable started;
    bool ready = false;
    // The thread captures the constructor's locals by reference; the constructor waits on ready,
    // so m_connection and m_owned are settled before it returns.
    m_thread = std::thread([&] {
        m_context = g_main_context_new();
        // Pushed before the connection is made and the object registered, so incoming method calls
        // are dispatched on this thread's context.
        g_main_context_push_thread_default(m_context);
        m_loop = g_main_loop_new(m_context, FALSE);
        platform::GUniquePtr<char> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (address) {
            // A connection made from the address is private to this host, not the process-wide
            // shared bus object, so closing it in the destructor touches nothing else.
            m_connection = g_dbus_connection_new_for_address_sync(address.get(),
                static_cast<GDBusConnectionFlags>(
                    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        }
        if (m_connection) {
            auto* info = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
            static const GDBusInterfaceVTable vtable { on_method_call, on_get_property, nullptr, {} };
            g_dbus_connection_register_object(
                m_connection, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(info);
            platform::GErrorOut error;
            platform::GUniquePtr<GVariant> reply(g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus",
                "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, error.out()));
            guint32 result = 0;
            if (reply)
                g_variant_get(reply.get(), "(u)", &result);
            // If another watcher already holds the name, m_owned is false and the loop never runs,
            // so no registrations reach this host.
            m_owned = result == 1; // primary owner
        }
        {
            std::lock_guard lock(started_mutex);
            ready = true;
        }
        started.notify_one();
        if (m_owned)
            g_main_loop_run(m_loop);
        // Reached when the loop quits, or at once when the name was not won.
        g_main_context_pop_thread_default(m_context);
    });
    std::unique_lock lock(started_mutex);
    started.wait(lock, [&] { return ready; });
}

Host::~Host()
{
    if (m_loop) {
        // The quit is handed to the host's context, so it takes effect on the host thread; the
        // join below waits for that thread before its objects are released.
        g_main_context_invoke(
            m_context,
            [](gpointer loop) noexcept {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
    }
    m_thread.join();
    if (m_connection) {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    if (m_loop)
        g_main_loop_unref(m_loop);
    if (m_context)
        g_main_context_unref(m_context);
}

// Returns a copy under the lock, because the host thread may append while callers iterate.
std::vector<Item> Host::items() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

// Returns the first registered item, turning the calling thread's context while waiting so work
// queued there keeps running; empty if the deadline passes.
std::optional<Item> Host::wait_for_item(std::chrono::milliseconds deadline) const
{
    std::optional<Item> found;
    turn_until(
        [&] {
            auto all = items();
            if (!all.empty())
                found = all.front();
            return found.has_value();
        },
        deadline);
    return found;
}

void Host::on_method_call(GDBusConnection* connection, const char* sender, const char*, const char*, const char* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) noexcept
{
    auto* self = static_cast<Host*>(data);
    // Only item registration is acted on; host registration and any other method get an empty
    // reply.
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const char* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // An item names either its object path (on the caller's connection) or a
        // bus name whose item sits at the standard path.
        bool is_path = service && service[0] == '/';
        // For example, service ":1.42" gives {":1.42", "/StatusNotifierItem"}, while service
        // "/Item" sent from ":1.7" gives {":1.7", "/Item"}.
        Item item { is_path ? sender : service, is_path ? service : "/StatusNotifierItem" };
        {
            std::lock_guard lock(self->m_mutex);
            self->m_items.push_back(item);
        }
        // The signal names the item as bus name joined to path, e.g. ":1.7/Item", matching the
        // items property.
        g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
            "StatusNotifierItemRegistered", g_variant_new("(s)", (item.bus_name + item.path).c_str()), nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Any property other than the two named gets the registered item list, in the same joined form as
// the signal.
GVariant* Host::on_get_property(
    GDBusConnection*, const char*, const char*, const char*, const char* property, GError**, gpointer data) noexcept
{
    auto* self = static_cast<Host*>(data);
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0)
        return g_variant_new_int32(0);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (auto& item : self->items())
        g_variant_builder_add(&builder, "s", (item.bus_name + item.path).c_str());
    return g_variant_builder_end(&builder);
}

std::optional<std::string> Host::property(const Item& item, const char* name) const
{
    // Reads one item property through the standard properties interface. Only string and
    // object-path values are returned; any other type, or a failed call, gives nullopt.
    auto reply = call(m_connection, item, item.path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
    if (!reply)
        return std::nullopt;
    GVariant* inner = nullptr;
    // The (v) format hands back a new reference, which value then owns.
    g_variant_get(reply.get(), "(v)", &inner);
    platform::GUniquePtr<GVariant> value(inner);
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)
        || g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH))
        return std::string(g_variant_get_string(value.get(), nullptr));
    return std::nullopt;
}

std::vector<MenuEntry> Host::menu(const Item& item) const
{
    std::vector<MenuEntry> entries;
    auto menu_path = property(item, "Menu");
    if (!menu_path)
        return entries;
    // An empty, null-terminated list, sent as ^as, asks for every property of each entry.
    const char* all_properties[] = { nullptr };
    auto reply = call(m_connection, item, *menu_path, "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii^as)", 0, -1, all_properties), "(u(ia{sv}av))");
    if (!reply)
        return entries;
    // Child 1 of the reply is the root layout; child 2 of that layout is its array of boxed
    // children.
    platform::GUniquePtr<GVariant> root(g_variant_get_child_value(reply.get(), 1));
    platform::GUniquePtr<GVariant> children(g_variant_get_child_value(root.get(), 2));
    for (gsize i = 0, n = g_variant_n_children(children.get()); i < n; ++i) {
        platform::GUniquePtr<GVariant> boxed(g_variant_get_child_value(children.get(), i));
        platform::GUniquePtr<GVariant> child(g_variant_get_variant(boxed.get()));
        MenuEntry entry;
        g_variant_get_child(child.get(), 0, "i", &entry.id);
        platform::GUniquePtr<GVariant> properties(g_variant_get_child_value(child.get(), 1));
        const char* text = nullptr;
        if (g_variant_lookup(properties.get(), "label", "&s", &text))
            entry.label = text;
        if (g_variant_lookup(properties.get(), "type", "&s", &text))
            entry.type = text;
        platform::GUniquePtr<GVariant> shortcut(
            g_variant_lookup_value(properties.get(), "shortcut", G_VARIANT_TYPE("aas")));
        // Only the first key combination is kept, e.g. [["Control","q"]] gives shortcut
        // {"Control","q"}.
        if (shortcut && g_variant_n_children(shortcut.get()) > 0) {
            platform::GUniquePtr<GVariant> first(g_variant_get_child_value(shortcut.get(), 0));
            gsize count = 0;
            // The strings belong to the variant; only the array itself is freed.
            const gchar** keys = g_variant_get_strv(first.get(), &count);
            for (gsize k = 0; k < count; ++k)
                entry.shortcut.emplace_back(keys[k]);
            g_free(keys);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool Host::click(const Item& item, int id) const
{
    auto menu_path = property(item, "Menu");
    if (!menu_path)
        return false;
    auto reply = call(m_connection, item, *menu_path, "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
    return static_cast<bool>(reply);
}

} // namespace status_notifier
