#pragma once

// Private to platform/: the application object's state. GTK and WebKit types
// appear here and in the .cpp files only.

#include "platform/base/glib_ptr.h"
#include "platform/webview/app.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace platform::webview {

struct App::Impl {
    Context context;
    // Internal facilities of the framework first, then the registered ones, in order.
    std::vector<std::shared_ptr<Facility>> facilities;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state;
    CommandHandler command_handler;
    SetupFn setup;
    RunEventFn run_handler;

    GObjectPtr<WebKitWebContext> web_context;

    // Windows, in creation order. Looked up by label from any thread.
    mutable std::mutex windows_mutex;
    std::vector<std::shared_ptr<Window::Impl>> windows;

    // Native event listeners (App::listen_any).
    mutable std::mutex listeners_mutex;
    std::multimap<std::string, std::function<void(const Event&)>, std::less<>> listeners;
    std::multimap<std::string, std::function<void(App&)>, std::less<>> waiting_for_listener;
    // Delivers an event to pages: to every window, or to one window's pages. Set by
    // the command bridge when it is initialised; main thread.
    std::function<void(const std::optional<std::string>& window_label, const std::string& event,
                       const nlohmann::json& payload)>
        page_emitter;

    // Main-thread queue.
    std::mutex queue_mutex;
    std::deque<std::function<void()>> queue;
    bool wake_pending = false;
    std::atomic<bool> loop_running { false };
    std::atomic<bool> loop_closed { false };

    std::atomic<bool> exiting { false };
    int exit_status = 0;
    bool restart_requested = false;

    // The process's arguments, program path first (from /proc/self/cmdline).
    std::vector<std::string> arguments;

    // Replaces the process after an orderly exit that asked for a restart. The
    // update facility installs one that starts the bundle's executable.
    std::function<void()> restart_hook;

    void drain_queue();
    void dispatch_run_event(App&, const RunEvent&);
    [[noreturn]] void finish(App&);
};

// Hooks for the other parts of the web-view framework (windows, menus) that need
// the event loop's life cycle.
App app_from_impl(std::shared_ptr<App::Impl>);

} // namespace platform::webview
