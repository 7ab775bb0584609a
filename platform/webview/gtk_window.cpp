// Windows with a WebKit web view on GTK 3: built from a WindowBuilder, their
// handlers wired to WebKit's policy and load signals, their operations run on the
// main thread, and the pop-up windows that pages open when the new-window
// handler allows it.

#include "platform/base/main_thread.h"
#include "platform/webview/assets.h"
#include "platform/webview/webkit_scheme.h"
#include "platform/webview/window_impl.h"

#include <gdk/gdkx.h>

#include <cmath>

namespace platform::webview {

namespace {

using ImplPtr = std::shared_ptr<Window::Impl>;

// Runs `work` on the main thread: at once when called there, else queued in
// order. A window destroyed meanwhile is left alone.
Result<void> on_main(const ImplPtr& impl, std::function<void(Window::Impl&)> work)
{
    auto app = impl->app.lock();
    if (!app)
        return Error("the application has ended");
    if (impl->destroyed)
        return Error("the window was destroyed");
    return app_from_impl(app).run_on_main_thread([impl, work = std::move(work)] {
        if (!impl->destroyed)
            work(*impl);
    });
}

Result<void> require_main_thread()
{
    if (!App::is_main_thread())
        return Error("this window operation runs on the main thread only");
    return {};
}

std::optional<url::URL> parse_uri(const char* uri)
{
    if (!uri)
        return std::nullopt;
    auto parsed = url::URL::parse(uri);
    if (!parsed)
        return std::nullopt;
    return std::move(*parsed);
}

std::optional<Monitor> to_monitor(GdkMonitor* monitor)
{
    if (!monitor)
        return std::nullopt;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    double scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    const char* model = gdk_monitor_get_model(monitor);
    return Monitor { model ? model : "", { geometry.x * scale, geometry.y * scale },
        { geometry.width * scale, geometry.height * scale }, scale };
}

void dispatch_window_event(Window::Impl& impl, const WindowEvent& event)
{
    auto self = impl.self.lock();
    if (!self)
        return;
    std::vector<WindowEventHandler> handlers;
    {
        std::lock_guard lock(impl.handlers_mutex);
        handlers = impl.event_handlers;
    }
    Window window(self);
    for (auto& handler : handlers)
        handler(window, event);
}

// --- window signals (main thread) ---

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) noexcept
{
    auto& impl = *static_cast<Window::Impl*>(data);
    WindowEvent event { WindowEventKind::CloseRequested };
    dispatch_window_event(impl, event);
    return event.prevent_close ? TRUE : FALSE;
}

gboolean on_focus_in_event(GtkWidget*, GdkEventFocus*, gpointer data) noexcept
{
    auto& impl = *static_cast<Window::Impl*>(data);
    impl.focused = true;
    dispatch_window_event(impl, WindowEvent { WindowEventKind::Focused, true });
    return FALSE;
}

gboolean on_focus_out_event(GtkWidget*, GdkEventFocus*, gpointer data) noexcept
{
    auto& impl = *static_cast<Window::Impl*>(data);
    impl.focused = false;
    dispatch_window_event(impl, WindowEvent { WindowEventKind::Focused, false });
    return FALSE;
}

gboolean on_configure_event(GtkWidget* widget, GdkEventConfigure*, gpointer data) noexcept
{
    auto& impl = *static_cast<Window::Impl*>(data);
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    bool moved = !impl.configured || x != impl.last_x || y != impl.last_y;
    bool resized = !impl.configured || width != impl.last_width || height != impl.last_height;
    impl.configured = true;
    impl.last_x = x;
    impl.last_y = y;
    impl.last_width = width;
    impl.last_height = height;
    if (moved)
        dispatch_window_event(impl, WindowEvent { WindowEventKind::Moved });
    if (resized)
        dispatch_window_event(impl, WindowEvent { WindowEventKind::Resized });
    return FALSE;
}

gboolean on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept
{
    auto& impl = *static_cast<Window::Impl*>(data);
    impl.minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    impl.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    impl.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

void on_notify_visible(GObject* object, GParamSpec*, gpointer data) noexcept
{
    static_cast<Window::Impl*>(data)->visible = gtk_widget_get_visible(GTK_WIDGET(object));
}

void on_destroy(GtkWidget*, gpointer data) noexcept
{
    auto& impl = *static_cast<Window::Impl*>(data);
    if (impl.destroyed.exchange(true))
        return;
    impl.visible = false;
    impl.focused = false;
    dispatch_window_event(impl, WindowEvent { WindowEventKind::Destroyed });
    // Keep the state alive until this handler returns; GTK holds its own
    // reference on the window while it is being destroyed.
    ImplPtr keep = impl.self.lock();
    if (auto app = impl.app.lock()) {
        std::lock_guard lock(app->windows_mutex);
        std::erase(app->windows, keep);
    }
}

// --- pop-up windows ---

GtkWidget* on_popup_create(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept;

void on_popup_ready_to_show(WebKitWebView* view, gpointer data) noexcept
{
    auto* window = GTK_WINDOW(data);
    GdkRectangle geometry {};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    if (geometry.width > 0 && geometry.height > 0)
        gtk_window_set_default_size(window, geometry.width, geometry.height);
    gtk_widget_show_all(GTK_WIDGET(window));
}

void on_popup_close(WebKitWebView*, gpointer data) noexcept { gtk_widget_destroy(GTK_WIDGET(data)); }

void on_popup_title(GObject* view, GParamSpec*, gpointer data) noexcept
{
    const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
    gtk_window_set_title(GTK_WINDOW(data), title ? title : "");
}

// A window of the engine's own for a page that asked for a new window: a plain
// toplevel with a web view related to the opener's, so it shares its web process
// and session (the opener relation that pop-up flows need), but with a user
// content manager of its own: no initialization script, no command bridge.
// GTK owns the toplevel; it is destroyed when its page closes or the user closes it.
GtkWidget* open_popup(WebKitWebView* opener)
{
    auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "user-content-manager",
        content.get(), "settings", webkit_web_view_get_settings(opener), nullptr));
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "ready-to-show", G_CALLBACK(on_popup_ready_to_show), window);
    g_signal_connect(view, "close", G_CALLBACK(on_popup_close), window);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_popup_title), window);
    g_signal_connect(view, "create", G_CALLBACK(on_popup_create), nullptr);
    return view;
}

// A pop-up's own requests for further windows open further pop-ups, as a
// browser would.
GtkWidget* on_popup_create(WebKitWebView* view, WebKitNavigationAction*, gpointer) noexcept { return open_popup(view); }

// --- web view signals (main thread) ---

// The response that would become the window's top-level document passes the
// document-response handler, before the engine commits any of it; a refusal
// drops it. Responses of frames and subresources are not asked about.
gboolean decide_document_response(Window::Impl& impl, WebKitResponsePolicyDecision* decision)
{
    if (!impl.options.document_response || !webkit_response_policy_decision_is_main_frame_main_resource(decision))
        return FALSE;
    auto* response = webkit_response_policy_decision_get_response(decision);
    auto url = parse_uri(response ? webkit_uri_response_get_uri(response) : nullptr);
    if (!url || !impl.options.document_response(*url)) {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return TRUE;
    }
    return FALSE;
}

// Every navigation of the window's frames, top-level and nested, passes the
// navigation handler; a refusal drops the navigation.
gboolean on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) noexcept
{
    auto& impl = *static_cast<Window::Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return decide_document_response(impl, WEBKIT_RESPONSE_POLICY_DECISION(decision));
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !impl.options.navigation)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto url = parse_uri(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    if (!url || !impl.options.navigation(*url)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// A page asks for a new window: a link with a target of its own (after the
// new-window policy decision, which is left to its default) or window.open().
// Both arrive here with the requested URL; the new-window handler decides.
// Without a handler no window is made.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) noexcept
{
    auto& impl = *static_cast<Window::Impl*>(data);
    if (!impl.options.new_window)
        return nullptr;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // window.open() without an address opens the blank page.
    auto url = parse_uri(uri && *uri ? uri : "about:blank");
    if (!url || impl.options.new_window(*url) != NewWindowResponse::Allow)
        return nullptr;
    return open_popup(view);
}

// Page-load "started" is reported when the new document is committed: its
// address is then the window's current page, so a handler that sends the window
// back in history returns it to the page the navigation left. "Finished" when
// the load ends.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) noexcept
{
    auto& impl = *static_cast<Window::Impl*>(data);
    if (!impl.options.page_load)
        return;
    PageLoadEvent kind;
    if (load_event == WEBKIT_LOAD_COMMITTED)
        kind = PageLoadEvent::Started;
    else if (load_event == WEBKIT_LOAD_FINISHED)
        kind = PageLoadEvent::Finished;
    else
        return;
    auto url = parse_uri(webkit_web_view_get_uri(view));
    if (!url)
        return;
    auto webview_impl = std::make_shared<Webview::Impl>();
    webview_impl->label = impl.label;
    webview_impl->window = impl.self;
    webview_impl->webview = view;
    Webview webview(std::move(webview_impl));
    impl.options.page_load(webview, *url, kind);
}

template <typename Callback>
SignalConnection connect(gpointer instance, const char* signal, Callback callback, gpointer data)
{
    return SignalConnection(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), data));
}

std::string content_url(const WebviewUrl& content)
{
    if (auto* page = std::get_if<AppPage>(&content)) {
        std::string url(app_asset_origin);
        if (!page->path.starts_with('/'))
            url += '/';
        return url + page->path;
    }
    return std::string(std::get<url::URL>(content).href());
}

void set_window_icon(GtkWindow* window, const std::optional<Icon>& icon)
{
    if (!icon || icon->width == 0 || icon->height == 0
        || icon->rgba.size() < std::size_t { icon->width } * icon->height * 4)
        return;
    GUniquePtr<GBytes> bytes(g_bytes_new_static(icon->rgba.data(), icon->rgba.size()));
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
        static_cast<int>(icon->width), static_cast<int>(icon->height), static_cast<int>(icon->width * 4)));
    gtk_window_set_icon(window, pixbuf.get());
}

} // namespace

// --- WindowBuilder ---

WindowBuilder::WindowBuilder(App app, std::string label, WebviewUrl content)
    : m_app(std::move(app))
    , m_options { .label = std::move(label),
        .content = std::move(content),
        .title = {},
        .min_inner_size = std::nullopt,
        .initialization_scripts = {},
        .navigation = {},
        .new_window = {},
        .page_load = {},
        .document_response = {} }
{
}

WindowBuilder& WindowBuilder::title(std::string title)
{
    m_options.title = std::move(title);
    return *this;
}

WindowBuilder& WindowBuilder::inner_size(double width, double height)
{
    m_options.inner_size = { width, height };
    return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(double width, double height)
{
    m_options.min_inner_size = LogicalSize { width, height };
    return *this;
}

WindowBuilder& WindowBuilder::resizable(bool value)
{
    m_options.resizable = value;
    return *this;
}

WindowBuilder& WindowBuilder::visible(bool value)
{
    m_options.visible = value;
    return *this;
}

WindowBuilder& WindowBuilder::decorations(bool value)
{
    m_options.decorations = value;
    return *this;
}

WindowBuilder& WindowBuilder::always_on_top(bool value)
{
    m_options.always_on_top = value;
    return *this;
}

WindowBuilder& WindowBuilder::visible_on_all_workspaces(bool value)
{
    m_options.visible_on_all_workspaces = value;
    return *this;
}

WindowBuilder& WindowBuilder::initialization_script(std::string script)
{
    m_options.initialization_scripts.push_back(std::move(script));
    return *this;
}

WindowBuilder& WindowBuilder::on_navigation(NavigationHandler handler)
{
    m_options.navigation = std::move(handler);
    return *this;
}

WindowBuilder& WindowBuilder::on_new_window(NewWindowHandler handler)
{
    m_options.new_window = std::move(handler);
    return *this;
}

WindowBuilder& WindowBuilder::on_page_load(PageLoadHandler handler)
{
    m_options.page_load = std::move(handler);
    return *this;
}

WindowBuilder& WindowBuilder::on_document_response(NavigationHandler handler)
{
    m_options.document_response = std::move(handler);
    return *this;
}

Result<Window> WindowBuilder::build()
{
    assert_main_thread();
    if (!App::is_main_thread())
        return Error("windows are built on the main thread");
    auto app = m_app.impl();
    WebKitWebView* related = nullptr;
    {
        std::lock_guard lock(app->windows_mutex);
        for (auto& w : app->windows) {
            if (w->label == m_options.label)
                return Error("a window with the label \"" + m_options.label + "\" already exists");
            if (!related && w->webview)
                related = w->webview.get();
        }
    }
    ensure_app_asset_scheme(*app);

    // Initialization scripts run at document start in the top-level document
    // only, before the page's own scripts.
    auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    for (auto& source : m_options.initialization_scripts) {
        auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content.get(), script);
        webkit_user_script_unref(script);
    }

    // Every window after the first is related to the first one's web view, so
    // all share one web process; each keeps its own user content manager.
    GtkWidget* view_widget = related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                 "user-content-manager", content.get(), nullptr))
                                     : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                         app->web_context.get(), "user-content-manager", content.get(), nullptr));

    auto impl = std::make_shared<Window::Impl>();
    impl->self = impl;
    impl->label = m_options.label;
    impl->app = app;
    impl->webview = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(view_widget));
    impl->window = GObjectPtr<GtkWindow>::retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    auto* window = impl->window.get();

    gtk_window_set_title(window, m_options.title.c_str());
    // The label as the window's role (WM_WINDOW_ROLE) tells the windows apart
    // for the window manager and for tools that read X properties.
    gtk_window_set_role(window, impl->label.c_str());
    int width = static_cast<int>(std::lround(m_options.inner_size.width));
    int height = static_cast<int>(std::lround(m_options.inner_size.height));
    gtk_window_set_default_size(window, width, height);
    if (m_options.min_inner_size) {
        GdkGeometry geometry {};
        geometry.min_width = static_cast<int>(std::lround(m_options.min_inner_size->width));
        geometry.min_height = static_cast<int>(std::lround(m_options.min_inner_size->height));
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, m_options.resizable);
    // A window that cannot be resized takes its content's requested size, which
    // a web view does not have: ask for the inner size explicitly.
    if (!m_options.resizable)
        gtk_widget_set_size_request(view_widget, width, height);
    gtk_window_set_decorated(window, m_options.decorations);
    impl->decorated = m_options.decorations;
    if (m_options.always_on_top)
        gtk_window_set_keep_above(window, TRUE);
    if (m_options.visible_on_all_workspaces)
        gtk_window_stick(window);
    set_window_icon(window, app->context.default_window_icon);

    impl->vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(impl->vbox), view_widget, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), impl->vbox);
    gtk_widget_show_all(impl->vbox);

    auto url = content_url(m_options.content);
    bool visible = m_options.visible;
    impl->options = std::move(m_options);

    auto* data = impl.get();
    impl->connections.push_back(connect(window, "delete-event", on_delete_event, data));
    impl->connections.push_back(connect(window, "focus-in-event", on_focus_in_event, data));
    impl->connections.push_back(connect(window, "focus-out-event", on_focus_out_event, data));
    impl->connections.push_back(connect(window, "configure-event", on_configure_event, data));
    impl->connections.push_back(connect(window, "window-state-event", on_window_state_event, data));
    impl->connections.push_back(connect(window, "notify::visible", on_notify_visible, data));
    impl->connections.push_back(connect(window, "destroy", on_destroy, data));
    auto* view = impl->webview.get();
    impl->connections.push_back(connect(view, "decide-policy", on_decide_policy, data));
    impl->connections.push_back(connect(view, "create", on_create, data));
    impl->connections.push_back(connect(view, "load-changed", on_load_changed, data));

    {
        std::lock_guard lock(app->windows_mutex);
        app->windows.push_back(impl);
    }

    // Facilities see the window and its web view before the first page loads
    // (the bridge installs its scripts, the window state is restored).
    Window handle(impl);
    for (auto& facility : app->facilities)
        facility->on_window_created(m_app, handle);

    if (visible)
        gtk_widget_show(GTK_WIDGET(window));
    webkit_web_view_load_uri(view, url.c_str());
    return handle;
}

// --- Window ---

Window::Window(std::shared_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

std::string_view Window::label() const { return m_impl->label; }
App Window::app() const { return app_from_impl(m_impl->app.lock()); }

bool Window::is_visible() const { return m_impl->visible; }
bool Window::is_focused() const { return m_impl->focused; }
bool Window::is_minimized() const { return m_impl->minimized; }
bool Window::is_maximized() const { return m_impl->maximized; }
bool Window::is_fullscreen() const { return m_impl->fullscreen; }
bool Window::is_decorated() const { return m_impl->decorated; }

Result<void> Window::show() const
{
    return on_main(m_impl, [](Impl& w) { gtk_widget_show(GTK_WIDGET(w.window.get())); });
}

Result<void> Window::hide() const
{
    return on_main(m_impl, [](Impl& w) { gtk_widget_hide(GTK_WIDGET(w.window.get())); });
}

Result<void> Window::unminimize() const
{
    return on_main(m_impl, [](Impl& w) { gtk_window_deiconify(w.window.get()); });
}

Result<void> Window::minimize() const
{
    return on_main(m_impl, [](Impl& w) { gtk_window_iconify(w.window.get()); });
}

Result<void> Window::maximize() const
{
    return on_main(m_impl, [](Impl& w) { gtk_window_maximize(w.window.get()); });
}

Result<void> Window::unmaximize() const
{
    return on_main(m_impl, [](Impl& w) { gtk_window_unmaximize(w.window.get()); });
}

Result<void> Window::set_fullscreen(bool value) const
{
    return on_main(m_impl, [value](Impl& w) {
        if (value)
            gtk_window_fullscreen(w.window.get());
        else
            gtk_window_unfullscreen(w.window.get());
    });
}

Result<void> Window::set_decorations(bool value) const
{
    return on_main(m_impl, [value](Impl& w) {
        gtk_window_set_decorated(w.window.get(), value);
        w.decorated = value;
    });
}

Result<void> Window::set_focus() const
{
    return on_main(m_impl, [](Impl& w) {
        // A window manager that prevents focus stealing honours a request that
        // carries a recent X server time; GDK_CURRENT_TIME may be refused.
        guint32 timestamp = gtk_get_current_event_time();
        auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window.get()));
        if (timestamp == GDK_CURRENT_TIME && gdk_window && GDK_IS_X11_WINDOW(gdk_window))
            timestamp = gdk_x11_get_server_time(gdk_window);
        gtk_window_present_with_time(w.window.get(), timestamp);
    });
}

Result<void> Window::close() const
{
    return on_main(m_impl, [](Impl& w) { gtk_window_close(w.window.get()); });
}

Result<void> Window::set_position(LogicalPosition position) const
{
    return on_main(m_impl, [position](Impl& w) {
        gtk_window_move(
            w.window.get(), static_cast<int>(std::lround(position.x)), static_cast<int>(std::lround(position.y)));
    });
}

Result<PhysicalPosition> Window::outer_position() const
{
    assert_main_thread();
    if (auto check = require_main_thread(); !check)
        return check.error();
    if (m_impl->destroyed)
        return Error("the window was destroyed");
    int x = 0, y = 0;
    gtk_window_get_position(m_impl->window.get(), &x, &y);
    double scale = scale_factor();
    return PhysicalPosition { x * scale, y * scale };
}

Result<PhysicalSize> Window::inner_size() const
{
    assert_main_thread();
    if (auto check = require_main_thread(); !check)
        return check.error();
    if (m_impl->destroyed)
        return Error("the window was destroyed");
    int width = 0, height = 0;
    gtk_window_get_size(m_impl->window.get(), &width, &height);
    double scale = scale_factor();
    return PhysicalSize { width * scale, height * scale };
}

std::optional<Monitor> Window::current_monitor() const
{
    assert_main_thread();
    if (!App::is_main_thread() || m_impl->destroyed)
        return std::nullopt;
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_impl->window.get()));
    if (!gdk_window)
        return std::nullopt;
    return to_monitor(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window));
}

double Window::scale_factor() const
{
    assert_main_thread();
    if (!App::is_main_thread() || m_impl->destroyed)
        return 1;
    return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(m_impl->window.get())));
}

Result<void> Window::navigate(const url::URL& url) const
{
    return on_main(
        m_impl, [href = std::string(url.href())](Impl& w) { webkit_web_view_load_uri(w.webview.get(), href.c_str()); });
}

Result<void> Window::eval(std::string_view script) const
{
    return on_main(m_impl, [source = std::string(script)](Impl& w) {
        // The script's own result and errors are not wanted.
        webkit_web_view_evaluate_javascript(w.webview.get(), source.data(), static_cast<gssize>(source.size()), nullptr,
            nullptr, nullptr, nullptr, nullptr);
    });
}

std::optional<url::URL> Window::url() const
{
    assert_main_thread();
    if (!App::is_main_thread() || m_impl->destroyed)
        return std::nullopt;
    return parse_uri(webkit_web_view_get_uri(m_impl->webview.get()));
}

void Window::on_window_event(WindowEventHandler handler) const
{
    std::lock_guard lock(m_impl->handlers_mutex);
    m_impl->event_handlers.push_back(std::move(handler));
}

// --- Webview ---

Webview::Webview(std::shared_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

std::string_view Webview::label() const { return m_impl->label; }

Result<void> Webview::eval(std::string_view script) const
{
    auto window = m_impl->window.lock();
    if (!window)
        return Error("the window was destroyed");
    return Window(window).eval(script);
}

Result<void> Webview::navigate(const url::URL& url) const
{
    auto window = m_impl->window.lock();
    if (!window)
        return Error("the window was destroyed");
    return Window(window).navigate(url);
}

Result<void> Webview::go_back_to(const std::function<bool(const url::URL&)>& accept) const
{
    if (auto check = require_main_thread(); !check)
        return check.error();
    auto window = m_impl->window.lock();
    if (!window || window->destroyed)
        return Error("the window was destroyed");
    auto* view = window->webview.get();
    auto* list = webkit_web_view_get_back_forward_list(view);
    // From the current entry: while a page is being committed, the list may not
    // hold it yet, and the current entry is still the page the window left.
    for (int back = 0;; ++back) {
        auto* item = webkit_back_forward_list_get_nth_item(list, -back);
        if (!item)
            break;
        auto address = parse_uri(webkit_back_forward_list_item_get_uri(item));
        if (address && accept(*address)) {
            webkit_web_view_go_to_back_forward_list_item(view, item);
            return {};
        }
    }
    return Error("no page of the history to return to");
}

std::optional<url::URL> Webview::url() const
{
    auto window = m_impl->window.lock();
    if (!window)
        return std::nullopt;
    return Window(window).url();
}

} // namespace platform::webview
