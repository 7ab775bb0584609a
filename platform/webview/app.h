#pragma once

// The web-view framework's application object, its builder, the event loop and
// the main-thread queue.
//
// Threading: GTK and WebKit run on the main thread only. App is a cheap handle
// that may be copied to and used from any thread; every operation says where it
// may run. Work asked for on the main thread runs at once; from any other thread it
// is queued to the event loop and runs later, in the order asked.

#include "platform/base/result.h"
#include "platform/webview/context.h"
#include "platform/webview/invoke.h"
#include "platform/webview/window.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace platform::webview {

class App;

enum class RunEventKind {
    Ready,         // the event loop is ready; set-up has just run
    Reopen,        // the system asks the running application to come forward
    ExitRequested, // the application is about to exit
    Exit,          // the application is exiting; clean-up runs after this
};

struct RunEvent {
    RunEventKind kind;
    bool has_visible_windows = false; // Reopen
    int exit_code = 0;                // ExitRequested, Exit
};

// An event delivered to native listeners (App::listen_any).
struct Event {
    std::string name;
    std::string payload; // JSON text
};

// A platform facility ("plugin"): registered on the builder, initialised in
// registration order when the application is built, told about every window the
// framework creates, and cleaned up at exit in reverse order.
class Facility {
public:
    virtual ~Facility() = default;
    virtual std::string_view name() const = 0;
    // Main thread, while the application is built. `settings` is the facility's
    // entry of Config::plugins, or null. An error stops the build.
    virtual Result<void> initialize(App&, const nlohmann::json& /*settings*/) { return {}; }
    // Main thread, after a window and its web view were created and before the
    // web view loads its first page.
    virtual void on_window_created(App&, Window&) { }
    // Main thread, at an orderly exit, after the Exit run event.
    virtual void on_exit(App&) { }
    // A page command "plugin:<name>|<command>" that passed admission. Main thread.
    // Returns false when the facility has no such command.
    virtual bool handle_command(App&, std::string_view /*command*/, Invoke&) { return false; }
};

using SetupFn = std::function<Result<void>(App&)>;
using RunEventFn = std::function<void(App&, const RunEvent&)>;

class AppBuilder {
public:
    // The framework's defaults, including a default application menu that stays
    // until the shell installs its own.
    AppBuilder();
    ~AppBuilder();
    AppBuilder(AppBuilder&&) noexcept;

    AppBuilder& facility(std::shared_ptr<Facility>);
    // A facility of the framework itself (the command bridge): initialised before
    // every registered facility.
    AppBuilder& internal_facility(std::shared_ptr<Facility>);

    // Shared state, one value per type; App::state<T>() finds it.
    template<typename T>
    AppBuilder& manage(std::shared_ptr<T> value)
    {
        return manage_erased(typeid(T), std::move(value));
    }

    AppBuilder& command_handler(CommandHandler);
    AppBuilder& setup(SetupFn);

    // Creates the event loop (GTK), the framework's own facilities and its default
    // menu, then initialises the registered facilities in order. Main thread.
    Result<App> build(Context context);

private:
    AppBuilder& manage_erased(std::type_index, std::shared_ptr<void>);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class App {
public:
    struct Impl;
    explicit App(std::shared_ptr<Impl>);

    // Runs the event loop; when it is ready, runs set-up and then passes the Ready
    // event on. Every later run event goes to `handler` after the framework's own
    // handling. Never returns: the process ends when the loop ends. Main thread.
    [[noreturn]] void run(RunEventFn handler);

    const Context& context() const;
    const PackageInfo& package_info() const;
    // The process's arguments, program path first.
    const std::vector<std::string>& arguments() const;

    template<typename T>
    std::shared_ptr<T> state() const
    {
        return std::static_pointer_cast<T>(state_erased(typeid(T)));
    }

    template<typename F>
    std::shared_ptr<F> facility() const
    {
        for (auto& f : facilities())
            if (auto typed = std::dynamic_pointer_cast<F>(f))
                return typed;
        return nullptr;
    }

    // Main-thread queue. On the main thread `work` runs before this returns; from
    // any other thread it is queued and runs later, in order. Fails with
    // "the event loop is closed" once the loop has ended; `work` is then dropped.
    Result<void> run_on_main_thread(std::function<void()> work) const;
    // Whether the calling thread is the one that built the application. Any thread.
    static bool is_main_thread();

    // Windows. Thread-safe look-up; no handle needs to be held between calls.
    std::optional<Window> window(std::string_view label) const;
    std::vector<Window> windows() const;

    // Events. emit: to native listeners (synchronously, on the calling thread) and to
    // every page listening; emit_to: to the pages of one window only.
    Result<void> emit(std::string_view event, const nlohmann::json& payload) const;
    Result<void> emit_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload) const;
    // Native listener for events to any target; never removed.
    void listen_any(std::string_view event, std::function<void(const Event&)> listener) const;
    // Runs `work` once, on the main thread, as soon as a native listener for the
    // event exists (at once when one already does). Lets a facility hold back what
    // it has to deliver until somebody listens.
    void when_listened(std::string_view event, std::function<void(App&)> work) const;

    // The shared application: whether one of its windows is the active toplevel
    // (main thread), and hiding every window of it.
    bool is_active() const;
    Result<void> hide() const;

    // Pointer and monitors, in physical pixels. Main thread.
    Result<PhysicalPosition> cursor_position() const;
    std::vector<Monitor> monitors() const;
    std::optional<Monitor> monitor_from_point(PhysicalPosition) const;

    // Orderly exit with the status: run events, facility clean-up, then the process
    // ends. From any thread.
    void exit(int status) const;
    // Orderly exit, then the executable starts again with the same arguments.
    void restart() const;

    std::shared_ptr<Impl> impl() const { return m_impl; }

private:
    std::shared_ptr<void> state_erased(std::type_index) const;
    const std::vector<std::shared_ptr<Facility>>& facilities() const;
    std::shared_ptr<Impl> m_impl;
};

} // namespace platform::webview
