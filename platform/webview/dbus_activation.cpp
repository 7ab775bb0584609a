// The re-open request on this platform: the running shell owns its application
// identifier on the session bus and implements org.freedesktop.Application, so a
// launcher's Activate (for example `gapplication launch <identifier>`) reaches it
// as the Reopen run event. The session bus is the user's own, so every caller is
// this user's. Without a session bus the shell simply never receives the request.

#include "platform/webview/app_impl.h"
#include "platform/webview/dbus_activation.h"

#include <gio/gio.h>

#include <algorithm>

namespace platform::webview {

namespace {

constexpr const char* introspection_xml = R"(<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/>
      <arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>)";

struct Activation {
    std::weak_ptr<App::Impl> app;
    GDBusNodeInfo* node = nullptr;
};

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer data) noexcept
{
    auto* activation = static_cast<Activation*>(data);
    if (g_strcmp0(method, "Activate") == 0 || g_strcmp0(method, "Open") == 0) {
        if (auto impl = activation->app.lock()) {
            App app = app_from_impl(impl);
            bool visible = false;
            for (auto& w : app.windows())
                visible = visible || w.is_visible();
            impl->dispatch_run_event(app, RunEvent { RunEventKind::Reopen, visible });
        }
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable vtable { on_method_call, nullptr, nullptr, { nullptr } };

void on_bus_acquired(GDBusConnection* connection, const gchar* name, gpointer data) noexcept
{
    auto* activation = static_cast<Activation*>(data);
    std::string path = "/" + std::string(name);
    std::replace(path.begin(), path.end(), '.', '/');
    std::replace(path.begin(), path.end(), '-', '_');
    g_dbus_connection_register_object(connection, path.c_str(), activation->node->interfaces[0], &vtable, activation,
                                      nullptr, nullptr);
}

} // namespace

void start_dbus_activation(const std::shared_ptr<App::Impl>& impl)
{
    const auto& identifier = impl->context.config.identifier;
    if (!g_dbus_is_name(identifier.c_str()))
        return;
    // Lives as long as the process, like the name it serves.
    static Activation activation;
    activation.app = impl;
    activation.node = g_dbus_node_info_new_for_xml(introspection_xml, nullptr);
    if (!activation.node)
        return;
    g_bus_own_name(G_BUS_TYPE_SESSION, identifier.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus_acquired,
                   nullptr, nullptr, &activation, nullptr);
}

} // namespace platform::webview
