// The application object on GTK 3: the event loop, the main-thread queue, run
// events, the facility life cycle and the shared-state registry.

#include "platform/base/main_thread.h"
#include "platform/webview/app_impl.h"
#include "platform/webview/dbus_activation.h"
#include "platform/webview/menu_impl.h"
#include "platform/webview/window_impl.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace platform::webview {

namespace {

// The application lives as long as the process: the process ends with _exit
// after the orderly clean-up, so nothing here is ever torn down.
std::shared_ptr<App::Impl>& the_app()
{
    // Set once by AppBuilder::build; the idle and signal callbacks read it to rebuild an App that
    // shares ownership.
    static std::shared_ptr<App::Impl> app;
    return app;
}

std::vector<std::string> read_arguments()
{
    // The kernel separates arguments with NUL bytes and ends the last one with a NUL, so
    // "app\0--x\0" gives {"app", "--x"} with no empty trailing entry, while "a\0\0b\0" keeps the
    // empty middle argument. If the file cannot be read, the list is empty.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        arguments.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

gboolean on_queue_wake(gpointer data) noexcept
{
    static_cast<App::Impl*>(data)->drain_queue();
    // Each idle source drains once and is removed; drain_queue clears wake_pending when it finds
    // the queue empty, so the next enqueue schedules a fresh source.
    return G_SOURCE_REMOVE;
}

} // namespace

App app_from_impl(std::shared_ptr<App::Impl> impl) { return App(std::move(impl)); }

void App::Impl::drain_queue()
{
    // Each item is popped under the lock but run outside it, so work may enqueue more work without
    // deadlock; items added meanwhile run in this same pass. wake_pending is cleared only under
    // the lock with the queue empty, so a producer either sees it set and is drained here, or sees
    // it clear and schedules a new wake.
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(queue_mutex);
            if (queue.empty()) {
                wake_pending = false;
                return;
            }
            work = std::move(queue.front());
            queue.pop_front();
        }
        work();
    }
}

void App::Impl::dispatch_run_event(App& app, const RunEvent& event)
{
    if (run_handler)
        run_handler(app, event);
}

void App::Impl::finish(App& app)
{
    // From here run_on_main_thread refuses new work, and the clear below drops anything already
    // waiting.
    loop_closed = true;
    {
        // Work queued after the loop ended is dropped, as a closed loop promises.
        std::lock_guard lock(queue_mutex);
        queue.clear();
    }
    dispatch_run_event(app, RunEvent { RunEventKind::Exit, false, exit_status });
    // Facilities hear of the exit in reverse order, so the internal ones, including the menus,
    // which build placed first, are told last.
    for (auto it = facilities.rbegin(); it != facilities.rend(); ++it)
        (*it)->on_exit(app);
    std::fflush(stdout);
    std::fflush(stderr);
    if (restart_requested && restart_hook)
        restart_hook();
    // _exit runs no static destructors or atexit handlers, which is why the standard streams are
    // flushed by hand above.
    _exit(exit_status);
}

// --- AppBuilder ---

struct AppBuilder::Impl {
    // Built before the registered facilities, so they are initialised first and told of the exit
    // last.
    std::vector<std::shared_ptr<Facility>> internal;
    std::vector<std::shared_ptr<Facility>> registered;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state;
    CommandHandler command_handler;
    SetupFn setup;
};

AppBuilder::AppBuilder()
    : m_impl(std::make_unique<Impl>())
{
    // The menus are the framework's own facility, so that they hear of every
    // window; it starts with the default application menu.
    m_impl->internal.push_back(make_menu_facility());
}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::facility(std::shared_ptr<Facility> facility)
{
    m_impl->registered.push_back(std::move(facility));
    return *this;
}

AppBuilder& AppBuilder::internal_facility(std::shared_ptr<Facility> facility)
{
    m_impl->internal.push_back(std::move(facility));
    return *this;
}

AppBuilder& AppBuilder::manage_erased(std::type_index type, std::shared_ptr<void> value)
{
    // One value per type: a second registration of the same type is ignored.
    m_impl->state.emplace(type, std::move(value));
    return *this;
}

AppBuilder& AppBuilder::command_handler(CommandHandler handler)
{
    m_impl->command_handler = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupFn setup)
{
    m_impl->setup = std::move(setup);
    return *this;
}

Result<App> AppBuilder::build(Context context)
{
    // Fails when no display can be opened; in that case nothing else is set up.
    if (!gtk_init_check(nullptr, nullptr))
        return Error("failed to initialise GTK: cannot open the display");

    auto impl = std::make_shared<App::Impl>();
    impl->context = std::move(context);
    // Marks the calling thread as the main thread; run and every assert_main_thread check depend
    // on it.
    set_main_thread();
    impl->arguments = read_arguments();
    impl->state = std::move(m_impl->state);
    impl->command_handler = std::move(m_impl->command_handler);
    impl->setup = std::move(m_impl->setup);
    impl->web_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    for (auto& f : m_impl->internal)
        impl->facilities.push_back(f);
    for (auto& f : m_impl->registered)
        impl->facilities.push_back(f);
    // Published before the facilities initialise, because the callbacks installed by run read
    // the_app().
    the_app() = impl;

    App app(impl);
    for (auto& facility : impl->facilities) {
        auto settings = nlohmann::json();
        auto& plugins = impl->context.config.plugins;
        // Each facility gets the JSON stored under its own name in the configuration's plugin map,
        // or a null JSON value when there is none.
        if (auto it = plugins.find(std::string(facility->name())); it != plugins.end())
            settings = it->second;
        // The first facility that fails stops the build, and its error is prefixed with its name;
        // facilities after it are not initialised.
        if (auto result = facility->initialize(app, settings); !result)
            return Error(std::string(facility->name()) + ": " + result.error().message());
    }
    return app;
}

// --- App ---

App::App(std::shared_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

const Context& App::context() const { return m_impl->context; }
const PackageInfo& App::package_info() const { return m_impl->context.package; }
const std::vector<std::string>& App::arguments() const { return m_impl->arguments; }

std::shared_ptr<void> App::state_erased(std::type_index type) const
{
    auto it = m_impl->state.find(type);
    // A type that was never registered gives a null pointer.
    return it == m_impl->state.end() ? nullptr : it->second;
}

const std::vector<std::shared_ptr<Facility>>& App::facilities() const { return m_impl->facilities; }

bool App::is_main_thread() { return platform::is_main_thread(); }

// On the main thread the work runs at once and synchronously, ahead of anything still queued. From
// other threads it is queued for the next drain.
Result<void> App::run_on_main_thread(std::function<void()> work) const
{
    if (m_impl->loop_closed)
        return Error("the event loop is closed");
    if (is_main_thread()) {
        work();
        return {};
    }
    bool wake = false;
    {
        std::lock_guard lock(m_impl->queue_mutex);
        // Checked again under the lock because finish may have closed the loop after the unlocked
        // check above.
        if (m_impl->loop_closed)
            return Error("the event loop is closed");
        m_impl->queue.push_back(std::move(work));
        // Only the first enqueue since the last drain adds an idle source. For example, three
        // items queued from worker threads before the loop turns are all run by a single callback.
        wake = !std::exchange(m_impl->wake_pending, true);
    }
    if (wake)
        g_idle_add_full(G_PRIORITY_DEFAULT, on_queue_wake, m_impl.get(), nullptr);
    return {};
}

namespace {

gboolean on_loop_ready(gpointer data) noexcept
{
    auto* impl = static_cast<App::Impl*>(data);
    App app(the_app());
    // A failing set-up ends the process with status 1 straight away, with no Exit event and no
    // facility clean-up.
    if (impl->setup) {
        if (auto result = impl->setup(app); !result) {
            std::fprintf(stderr, "Failed to setup app: %s\n", result.error().message().c_str());
            std::fflush(stderr);
            _exit(1);
        }
    }
    impl->dispatch_run_event(app, RunEvent { RunEventKind::Ready });
    return G_SOURCE_REMOVE;
}

// A session that ends (SIGTERM), a terminal that closes (SIGHUP) or a user
// pressing Ctrl+C in a terminal gets the same orderly exit as the quit item:
// state saved, socket removed.
gboolean on_terminate(gpointer) noexcept
{
    App(the_app()).exit(0);
    // The source is kept, so a repeated signal calls exit again, and exit ignores every call after
    // the first.
    return G_SOURCE_CONTINUE;
}

} // namespace

void App::run(RunEventFn handler)
{
    assert_main_thread();
    m_impl->run_handler = std::move(handler);
    m_impl->loop_running = true;
    // Set-up runs first once the loop turns; work queued before the loop ran
    // follows in order.
    g_idle_add_full(G_PRIORITY_HIGH, on_loop_ready, m_impl.get(), nullptr);
    {
        std::lock_guard lock(m_impl->queue_mutex);
        if (!m_impl->queue.empty() && !m_impl->wake_pending) {
            m_impl->wake_pending = true;
            g_idle_add_full(G_PRIORITY_DEFAULT, on_queue_wake, m_impl.get(), nullptr);
        }
    }
    g_unix_signal_add(SIGTERM, on_terminate, nullptr);
    g_unix_signal_add(SIGINT, on_terminate, nullptr);
    g_unix_signal_add(SIGHUP, on_terminate, nullptr);
    start_dbus_activation(m_impl);
    // When exit was called before run, it only set exiting, because loop_running was still false;
    // the loop is skipped and the process goes straight to finish, which never returns.
    if (!m_impl->exiting)
        gtk_main();
    m_impl->finish(*this);
}

std::optional<Window> App::window(std::string_view label) const
{
    std::lock_guard lock(m_impl->windows_mutex);
    for (auto& w : m_impl->windows)
        if (w->label == label)
            return Window(w);
    return std::nullopt;
}

std::vector<Window> App::windows() const
{
    std::lock_guard lock(m_impl->windows_mutex);
    std::vector<Window> all;
    for (auto& w : m_impl->windows)
        all.emplace_back(w);
    return all;
}

void App::listen_any(std::string_view event, std::function<void(const Event&)> listener) const
{
    std::vector<std::function<void(App&)>> waiting;
    {
        std::lock_guard lock(m_impl->listeners_mutex);
        // Several listeners may share one event name. Any work parked by when_listened for this
        // name is taken out under the lock and queued outside it, once.
        m_impl->listeners.emplace(std::string(event), std::move(listener));
        auto [first, last] = m_impl->waiting_for_listener.equal_range(event);
        for (auto it = first; it != last; ++it)
            waiting.push_back(std::move(it->second));
        m_impl->waiting_for_listener.erase(first, last);
    }
    for (auto& work : waiting)
        (void)run_on_main_thread([app = *this, work = std::move(work)]() mutable { work(app); });
}

void App::when_listened(std::string_view event, std::function<void(App&)> work) const
{
    {
        std::lock_guard lock(m_impl->listeners_mutex);
        // With no listener yet, the work waits for the first listen_any for this event; otherwise
        // it is queued now, or run inline when called on the main thread.
        if (m_impl->listeners.find(event) == m_impl->listeners.end()) {
            m_impl->waiting_for_listener.emplace(std::string(event), std::move(work));
            return;
        }
    }
    (void)run_on_main_thread([app = *this, work = std::move(work)]() mutable { work(app); });
}

Result<void> App::emit(std::string_view event, const nlohmann::json& payload) const
{
    // Native listeners run on the sending thread before emit returns.
    std::vector<std::function<void(const Event&)>> listeners;
    {
        // Listeners are copied under the lock and called outside it, so a listener may itself call
        // emit or listen_any.
        std::lock_guard lock(m_impl->listeners_mutex);
        auto [first, last] = m_impl->listeners.equal_range(event);
        for (auto it = first; it != last; ++it)
            listeners.push_back(it->second);
    }
    if (!listeners.empty()) {
        Event e { std::string(event), payload.dump() };
        for (auto& listener : listeners)
            listener(e);
    }
    // Pages are reached on the main thread with no window label; if no page emitter is installed,
    // nothing happens there.
    auto impl = m_impl;
    return run_on_main_thread([impl, name = std::string(event), payload] {
        if (impl->page_emitter)
            impl->page_emitter(std::nullopt, name, payload);
    });
}

Result<void> App::emit_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload) const
{
    auto impl = m_impl;
    // Only pages are reached: native listeners are not called for a targeted emit.
    return run_on_main_thread([impl, label = std::string(window_label), name = std::string(event), payload] {
        if (impl->page_emitter)
            impl->page_emitter(label, name, payload);
    });
}

bool App::is_active() const
{
    assert_main_thread();
    std::lock_guard lock(m_impl->windows_mutex);
    for (auto& w : m_impl->windows)
        if (w->window && gtk_window_is_active(w->window.get()))
            return true;
    return false;
}

Result<void> App::hide() const
{
    // Errors from hiding single windows are ignored, so this always reports success.
    for (auto& window : windows())
        (void)window.hide();
    return {};
}

Result<PhysicalPosition> App::cursor_position() const
{
    assert_main_thread();
    auto* display = gdk_display_get_default();
    auto* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return Error("no pointer device");
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // GDK reports application pixels; scale by the monitor under the pointer.
    auto* monitor = gdk_display_get_monitor_at_point(display, x, y);
    // Example: a pointer at (100, 50) on a scale-2 monitor gives (200, 100).
    double scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return PhysicalPosition { x * scale, y * scale };
}

std::vector<Monitor> App::monitors() const
{
    assert_main_thread();
    std::vector<Monitor> all;
    auto* display = gdk_display_get_default();
    if (!display)
        return all;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        auto* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        // The scale is held at 1 or more, and position and size are multiplied by it; a 1920 x
        // 1080 monitor at scale 2 reports 3840 x 2160.
        double scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
        const char* model = gdk_monitor_get_model(monitor);
        all.push_back(Monitor { model ? model : "", { geometry.x * scale, geometry.y * scale },
                                { geometry.width * scale, geometry.height * scale }, scale });
    }
    return all;
}

std::optional<Monitor> App::monitor_from_point(PhysicalPosition point) const
{
    assert_main_thread();
    for (auto& m : monitors()) {
        // The rectangles are half-open, so a point on the right or bottom edge belongs to the next
        // monitor; where monitors overlap, the first in GDK's order wins.
        if (point.x >= m.position.x && point.x < m.position.x + m.size.width && point.y >= m.position.y
            && point.y < m.position.y + m.size.height)
            return m;
    }
    return std::nullopt;
}

void App::exit(int status) const
{
    auto impl = m_impl;
    auto request = [impl, status] {
        // Only the first request counts: its status becomes the exit status, and ExitRequested is
        // dispatched once, before the loop is told to quit.
        if (impl->exiting.exchange(true))
            return;
        impl->exit_status = status;
        App app(impl);
        impl->dispatch_run_event(app, RunEvent { RunEventKind::ExitRequested, false, status });
        if (impl->loop_running)
            gtk_main_quit();
    };
    if (!run_on_main_thread(request))
        return;
}

void App::restart() const
{
    auto impl = m_impl;
    (void)run_on_main_thread([impl] {
        // Inside main-thread work the exit call below runs inline, so the flag is already set when
        // finish checks it.
        impl->restart_requested = true;
        App(impl).exit(0);
    });
}

} // namespace platform::webview
