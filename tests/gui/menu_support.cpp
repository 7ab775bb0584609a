#include "menu_support.h"

#include "platform/base/glib_ptr.h"
#include "platform/webview/window_impl.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace menu_test_support {

namespace wv = platform::webview;

bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(2000);
    }
    return true;
}

bool run(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    GPid pid = 0;
    platform::GErrorOut error;
    if (!g_spawn_async(nullptr, args.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid,
            error.out()))
        return false;
    // The tool talks to the X server while the loop keeps answering it.
    struct Exit {
        bool done = false;
        int status = 0;
    } exit;
    g_child_watch_add(
        pid,
        [](GPid child, int status, gpointer data) noexcept {
            auto* exit = static_cast<Exit*>(data);
            exit->done = true;
            exit->status = status;
            g_spawn_close_pid(child);
        },
        &exit);
    if (!pump_until([&] { return exit.done; }, 30s))
        return false;
    return g_spawn_check_wait_status(exit.status, nullptr);
}

bool focus(const wv::Window& window)
{
    auto* gtk_window = window.impl()->window.get();
    gtk_widget_show(GTK_WIDGET(gtk_window));
    gtk_window_present_with_time(gtk_window, gdk_x11_get_server_time(gtk_widget_get_window(GTK_WIDGET(gtk_window))));
    return pump_until([&] { return gtk_window_is_active(gtk_window); }, 10s);
}

namespace {

std::string without_mnemonics(const char* text)
{
    std::string out;
    for (const char* c = text ? text : ""; *c; ++c) {
        if (*c == '_') {
            if (c[1] == '_')
                out += *++c;
            continue;
        }
        out += *c;
    }
    return out;
}

std::vector<GtkWidget*> children(GtkWidget* container)
{
    std::vector<GtkWidget*> all;
    platform::GUniquePtr<GList> list(gtk_container_get_children(GTK_CONTAINER(container)));
    for (auto* item = list.get(); item; item = item->next)
        all.push_back(GTK_WIDGET(item->data));
    return all;
}

std::vector<MenuNode> nodes(GtkWidget* shell)
{
    std::vector<MenuNode> all;
    for (auto* widget : children(shell)) {
        MenuNode node;
        if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
            node.label = "-";
        } else {
            node.label = without_mnemonics(gtk_menu_item_get_label(GTK_MENU_ITEM(widget)));
            auto* child = gtk_bin_get_child(GTK_BIN(widget));
            if (child && GTK_IS_ACCEL_LABEL(child)) {
                guint key = 0;
                GdkModifierType modifiers {};
                gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &modifiers);
                if (key) {
                    platform::GUniquePtr<char> name(gtk_accelerator_name(key, modifiers));
                    node.accelerator = name.get();
                }
            }
            if (auto* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
                node.children = nodes(submenu);
        }
        all.push_back(std::move(node));
    }
    return all;
}

GtkWidget* find_menu_bar(const wv::Window& window)
{
    auto* vbox = window.impl()->vbox;
    if (!vbox)
        return nullptr;
    for (auto* widget : children(vbox)) {
        if (GTK_IS_MENU_BAR(widget))
            return widget;
    }
    return nullptr;
}

} // namespace

std::optional<std::vector<MenuNode>> menu_bar(const wv::Window& window)
{
    auto* bar = find_menu_bar(window);
    if (!bar)
        return std::nullopt;
    return nodes(bar);
}

bool click(const wv::Window& window, const std::vector<std::string>& path)
{
    GtkWidget* shell = find_menu_bar(window);
    GtkWidget* found = nullptr;
    for (auto& label : path) {
        if (!shell)
            return false;
        found = nullptr;
        for (auto* widget : children(shell)) {
            if (GTK_IS_MENU_ITEM(widget) && !GTK_IS_SEPARATOR_MENU_ITEM(widget)
                && without_mnemonics(gtk_menu_item_get_label(GTK_MENU_ITEM(widget))) == label)
                found = widget;
        }
        if (!found)
            return false;
        shell = gtk_menu_item_get_submenu(GTK_MENU_ITEM(found));
    }
    if (!found)
        return false;
    gtk_menu_item_activate(GTK_MENU_ITEM(found));
    return true;
}

std::optional<std::string> eval(const wv::Window& window, const std::string& script)
{
    struct Evaluation {
        bool done = false;
        std::optional<std::string> json;
    };
    auto evaluation = std::make_shared<Evaluation>();
    // Handed to the callback, which frees it.
    auto* holder = std::make_unique<std::shared_ptr<Evaluation>>(evaluation).release();
    webkit_web_view_evaluate_javascript(
        window.impl()->webview.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
            std::unique_ptr<std::shared_ptr<Evaluation>> evaluation(static_cast<std::shared_ptr<Evaluation>*>(data));
            platform::GErrorOut error;
            auto value = platform::GObjectPtr<JSCValue>::adopt(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            (*evaluation)->done = true;
            if (!value)
                return;
            platform::GUniquePtr<char> json(jsc_value_to_json(value.get(), 0));
            (*evaluation)->json = json ? json.get() : "null";
        },
        holder);
    pump_until([&] { return evaluation->done; }, 10s);
    return evaluation->json;
}

// --- status-bar host ---

namespace {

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

struct Call {
    bool done = false;
    platform::GUniquePtr<GVariant> reply;
};

// A call on the test's own connection, answered while the loop turns: the
// application's side of the bus is served by the same main loop.
platform::GUniquePtr<GVariant> call(GDBusConnection* connection, const std::string& name, const std::string& path,
    const char* interface, const char* method, GVariant* parameters, const char* reply_type)
{
    Call pending;
    g_dbus_connection_call(
        connection, name.c_str(), path.c_str(), interface, method, parameters,
        reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
            auto* pending = static_cast<Call*>(data);
            pending->reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
            pending->done = true;
        },
        &pending);
    pump_until([&] { return pending.done; }, 15s);
    return std::move(pending.reply);
}

} // namespace

StatusNotifierWatcher::StatusNotifierWatcher()
{
    platform::GUniquePtr<char> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    m_connection = g_dbus_connection_new_for_address_sync(address.get(),
        static_cast<GDBusConnectionFlags>(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!m_connection)
        return;
    auto* info = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
    static const GDBusInterfaceVTable vtable { on_method_call, on_get_property, nullptr, {} };
    m_registration = g_dbus_connection_register_object(
        m_connection, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    bool owned = false;
    m_owner = g_bus_own_name_on_connection(
        m_connection, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer data) noexcept { *static_cast<bool*>(data) = true; }, nullptr,
        &owned, nullptr);
    pump_until([&] { return owned; }, 10s);
}

StatusNotifierWatcher::~StatusNotifierWatcher()
{
    if (m_owner)
        g_bus_unown_name(m_owner);
    if (m_registration)
        g_dbus_connection_unregister_object(m_connection, m_registration);
    if (m_connection)
        g_object_unref(m_connection);
}

void StatusNotifierWatcher::on_method_call(GDBusConnection* connection, const char* sender, const char*, const char*,
    const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) noexcept
{
    auto* self = static_cast<StatusNotifierWatcher*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const char* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // An item names either its object path (on the caller's connection) or a
        // bus name whose item sits at the standard path.
        std::string name = service && service[0] == '/' ? sender : service;
        std::string path = service && service[0] == '/' ? service : "/StatusNotifierItem";
        self->m_items.emplace_back(name, path);
        g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
            "StatusNotifierItemRegistered", g_variant_new("(s)", (name + path).c_str()), nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierWatcher::on_get_property(
    GDBusConnection*, const char*, const char*, const char*, const char* property, GError**, gpointer data) noexcept
{
    auto* self = static_cast<StatusNotifierWatcher*>(data);
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0)
        return g_variant_new_int32(0);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (auto& [name, path] : self->m_items)
        g_variant_builder_add(&builder, "s", (name + path).c_str());
    return g_variant_builder_end(&builder);
}

std::optional<std::string> item_property(
    GDBusConnection* connection, const std::string& name, const std::string& path, const char* property)
{
    auto reply = call(connection, name, path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), "(v)");
    if (!reply)
        return std::nullopt;
    platform::GUniquePtr<GVariant> value;
    {
        GVariant* inner = nullptr;
        g_variant_get(reply.get(), "(v)", &inner);
        value.reset(inner);
    }
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)
        || g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH))
        return std::string(g_variant_get_string(value.get(), nullptr));
    return std::nullopt;
}

std::vector<DBusMenuEntry> dbus_menu_layout(
    GDBusConnection* connection, const std::string& name, const std::string& path)
{
    std::vector<DBusMenuEntry> entries;
    const char* no_properties[] = { nullptr };
    auto reply = call(connection, name, path, "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii^as)", 0, -1, no_properties), "(u(ia{sv}av))");
    if (!reply)
        return entries;
    platform::GUniquePtr<GVariant> root(g_variant_get_child_value(reply.get(), 1));
    platform::GUniquePtr<GVariant> children(g_variant_get_child_value(root.get(), 2));
    for (gsize i = 0, n = g_variant_n_children(children.get()); i < n; ++i) {
        platform::GUniquePtr<GVariant> boxed(g_variant_get_child_value(children.get(), i));
        platform::GUniquePtr<GVariant> child(g_variant_get_variant(boxed.get()));
        DBusMenuEntry entry;
        g_variant_get_child(child.get(), 0, "i", &entry.id);
        platform::GUniquePtr<GVariant> properties(g_variant_get_child_value(child.get(), 1));
        const char* text = nullptr;
        if (g_variant_lookup(properties.get(), "label", "&s", &text))
            entry.label = text;
        if (g_variant_lookup(properties.get(), "type", "&s", &text))
            entry.type = text;
        if (GVariant* shortcut = g_variant_lookup_value(properties.get(), "shortcut", G_VARIANT_TYPE("aas"))) {
            platform::GUniquePtr<GVariant> owned(shortcut);
            if (g_variant_n_children(shortcut) > 0) {
                platform::GUniquePtr<GVariant> first(g_variant_get_child_value(shortcut, 0));
                gsize count = 0;
                const gchar** keys = g_variant_get_strv(first.get(), &count);
                for (gsize k = 0; k < count; ++k)
                    entry.shortcut.emplace_back(keys[k]);
                g_free(keys);
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool dbus_menu_click(GDBusConnection* connection, const std::string& name, const std::string& path, int id)
{
    auto reply = call(connection, name, path, "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
    return static_cast<bool>(reply);
}

} // namespace menu_test_support
