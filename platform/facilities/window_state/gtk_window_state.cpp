// Window state on GTK: restore at creation, follow moves and close requests,
// save at exit. Main thread only.

#include "platform/facilities/window_state/window_state.h"
#include "platform/webview/window_impl.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace platform::facilities::window_state {

struct WindowStateFacility::Tracked {
    std::string label;
    std::weak_ptr<webview::Window::Impl> window;
    WindowState* state = nullptr;
    std::vector<SignalConnection> connections;
};

namespace {

double scale_of(GtkWindow* window) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window))); }

enum class WhenHidden {
    KeepGeometry, // keep what was captured while the window was shown
    Read,         // a window just built, never shown: its size is the one it was built with
};

// Reads the window's current geometry and flags into the state.
void capture(GtkWindow* window, WindowState& state, WhenHidden when_hidden = WhenHidden::KeepGeometry)
{
    state.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    state.decorated = gtk_window_get_decorated(window);
    // A hidden window has no place on screen: GTK reports it at 0,0, and its
    // flags are those of no window. What the user last saw is kept, so a window
    // closed (hidden) before the application quits comes back where it was.
    if (!state.visible && when_hidden == WhenHidden::KeepGeometry)
        return;
    double scale = scale_of(window);
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    GdkWindowState flags = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
    state.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
    state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
    bool minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    if (!state.maximized && !state.fullscreen && !minimized) {
        state.width = static_cast<std::uint32_t>(std::lround(width * scale));
        state.height = static_cast<std::uint32_t>(std::lround(height * scale));
    }
    state.x = static_cast<std::int32_t>(std::lround(x * scale));
    state.y = static_cast<std::int32_t>(std::lround(y * scale));
    if (!state.maximized && !minimized) {
        state.prev_x = state.x;
        state.prev_y = state.y;
    }
}

void update(WindowStateFacility::Tracked* tracked)
{
    if (auto window = tracked->window.lock(); window && window->window)
        capture(window->window.get(), *tracked->state);
}

gboolean on_configure_event(GtkWidget*, GdkEvent*, gpointer data) noexcept
{
    update(static_cast<WindowStateFacility::Tracked*>(data));
    return FALSE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) noexcept
{
    update(static_cast<WindowStateFacility::Tracked*>(data));
    return FALSE;
}

gboolean on_window_state_event(GtkWidget*, GdkEventWindowState*, gpointer data) noexcept
{
    update(static_cast<WindowStateFacility::Tracked*>(data));
    return FALSE;
}

} // namespace

WindowStateFacility::WindowStateFacility(std::vector<std::string> excluded_labels, unsigned flags)
    : m_excluded(std::move(excluded_labels))
    , m_flags(flags)
{
}

WindowStateFacility::~WindowStateFacility() = default;

bool WindowStateFacility::excluded(std::string_view label) const
{
    return std::find(m_excluded.begin(), m_excluded.end(), label) != m_excluded.end();
}

Result<void> WindowStateFacility::initialize(webview::App& app, const nlohmann::json&)
{
    m_path = file_path(app.context().config.identifier);
    remove_stale_temporaries(m_path);
    m_states = load(m_path);
    // Entries of excluded labels are neither restored nor written back.
    std::erase_if(m_states, [this](const auto& entry) { return excluded(entry.first); });
    return {};
}

void WindowStateFacility::on_window_created(webview::App& app, webview::Window& window)
{
    std::string label(window.label());
    if (excluded(label))
        return;
    auto impl = window.impl();
    GtkWindow* gtk_window = impl->window.get();
    double scale = scale_of(gtk_window);

    auto [it, fresh] = m_states.try_emplace(label);
    if (fresh) {
        // No saved entry: start from the window as it was built.
        capture(gtk_window, it->second, WhenHidden::Read);
    } else {
        auto monitors = app.monitors();
        // The file may hold any 32-bit size; GTK takes int, and a window larger
        // than every monitor together is never what was saved.
        auto saved = fit_to_display(it->second, monitors);
        if (m_flags & StateFlags::Decorations)
            gtk_window_set_decorated(gtk_window, saved.decorated);
        if (m_flags & StateFlags::Position) {
            double x = saved.maximized ? saved.prev_x : saved.x;
            double y = saved.maximized ? saved.prev_y : saved.y;
            // A monitor may have gone since the state was saved: keep the
            // system's placement unless a corner is still on screen.
            if (on_some_monitor(x, y, saved.width, saved.height, monitors))
                gtk_window_move(gtk_window, static_cast<int>(std::lround(x / scale)),
                                static_cast<int>(std::lround(y / scale)));
        }
        if ((m_flags & StateFlags::Size) && saved.width > 0 && saved.height > 0)
            gtk_window_resize(gtk_window, static_cast<int>(std::lround(saved.width / scale)),
                              static_cast<int>(std::lround(saved.height / scale)));
        if ((m_flags & StateFlags::Maximized) && saved.maximized)
            gtk_window_maximize(gtk_window);
        if ((m_flags & StateFlags::Fullscreen) && saved.fullscreen)
            gtk_window_fullscreen(gtk_window);
        if ((m_flags & StateFlags::Visible) && saved.visible)
            (void)window.show();
    }

    auto tracked = std::make_unique<Tracked>();
    tracked->label = label;
    tracked->window = impl;
    tracked->state = &it->second;
    auto* widget = GTK_WIDGET(gtk_window);
    tracked->connections.emplace_back(
        widget, g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure_event), tracked.get()));
    tracked->connections.emplace_back(
        widget, g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete_event), tracked.get()));
    tracked->connections.emplace_back(
        widget, g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state_event), tracked.get()));
    m_tracked.push_back(std::move(tracked));
}

void WindowStateFacility::on_exit(webview::App&)
{
    for (auto& tracked : m_tracked)
        update(tracked.get());
    // Only windows of labels not excluded were ever tracked; a failed save is ignored.
    (void)save(m_path, m_states);
}

} // namespace platform::facilities::window_state
