// The status-bar item through libayatana-appindicator: a StatusNotifierItem on
// the session bus whose menu is exported over com.canonical.dbusmenu, or, where
// no StatusNotifierWatcher runs, an X11 tray icon. The icon is a PNG file in the
// user's runtime folder, found by the host through the item's icon theme path.

#include "platform/base/main_thread.h"
#include "platform/webview/menu_impl.h"
#include "platform/webview/tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cerrno>

namespace platform::webview {

namespace {

// Writes the icon to <runtime folder>/<folder>/<id>.png and returns the folder.
// The runtime folder is the user's own (mode 0700, XDG Base Directory); the file
// is replaced atomically, so a reader never sees half of it.
Result<std::string> write_icon(const std::string& folder_name, const std::string& id,
    const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height)
{
    GUniquePtr<char> folder(g_build_filename(g_get_user_runtime_dir(), folder_name.c_str(), nullptr));
    if (g_mkdir_with_parents(folder.get(), 0700) != 0)
        return Error(std::string("cannot create ") + folder.get() + ": " + g_strerror(errno));

    GUniquePtr<GBytes> bytes(g_bytes_new(rgba.data(), rgba.size()));
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
        static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * 4)));
    gchar* buffer = nullptr;
    gsize size = 0;
    GErrorOut error;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", error.out(), nullptr))
        return Error(std::string("cannot encode the status-bar icon: ") + error.message());
    GUniquePtr<char> png(buffer);

    GUniquePtr<char> path(g_build_filename(folder.get(), (id + ".png").c_str(), nullptr));
    GErrorOut write_error;
    if (!g_file_set_contents(path.get(), png.get(), static_cast<gssize>(size), write_error.out()))
        return Error(write_error.message());
    return std::string(folder.get());
}

} // namespace

TrayIconBuilder::TrayIconBuilder(std::string id)
    : m_id(std::move(id))
{
}

TrayIconBuilder& TrayIconBuilder::icon(const Icon& icon)
{
    m_rgba.assign(icon.rgba.begin(), icon.rgba.end());
    m_width = icon.width;
    m_height = icon.height;
    return *this;
}

TrayIconBuilder& TrayIconBuilder::menu(Menu menu)
{
    m_menu = std::move(menu);
    return *this;
}

Result<void> TrayIconBuilder::build(App& app)
{
    assert_main_thread();
    if (!App::is_main_thread())
        return Error("status-bar items are built on the main thread");
    // The id names the icon file and the item on the bus.
    if (m_id.empty() || m_id.find_first_of("/\\") != std::string::npos || m_id == "." || m_id == "..")
        return Error("invalid status-bar item id \"" + m_id + "\"");
    if (m_width == 0 || m_height == 0 || m_rgba.size() != std::size_t { m_width } * m_height * 4)
        return Error("invalid status-bar icon: expected " + std::to_string(m_width) + " x " + std::to_string(m_height)
            + " RGBA pixels");
    if (auto checked = check_accelerators(m_menu.items); !checked)
        return checked;
    auto menus = menu_facility(app);
    if (!menus)
        return Error("the application has no menu facility");

    const auto& identifier = app.context().config.identifier;
    auto folder = write_icon(identifier.empty() ? m_id : identifier, m_id, m_rgba, m_width, m_height);
    if (!folder)
        return folder.error();

    // The menu's own key group belongs to no window: its keys work only while the
    // menu is open, as a status-bar menu's keys do.
    auto menu_keys = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    auto menu = GObjectPtr<GtkWidget>::retain(gtk_menu_new());
    gtk_menu_set_accel_group(GTK_MENU(menu.get()), menu_keys.get());
    menus->fill(GTK_MENU_SHELL(menu.get()), m_menu.items, nullptr, menu_keys.get());
    gtk_widget_show_all(menu.get());

    auto indicator = GObjectPtr<AppIndicator>::adopt(app_indicator_new_with_path(
        m_id.c_str(), m_id.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder->c_str()));
    if (!indicator)
        return Error("cannot create the status-bar item \"" + m_id + "\"");
    app_indicator_set_menu(indicator.get(), GTK_MENU(menu.get()));
    app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);

    menus->keep(GObjectPtr<GObject>::retain(G_OBJECT(menu_keys.get())));
    menus->keep(GObjectPtr<GObject>::retain(G_OBJECT(menu.get())));
    menus->keep(GObjectPtr<GObject>::retain(G_OBJECT(indicator.get())));
    return {};
}

} // namespace platform::webview
