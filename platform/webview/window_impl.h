#pragma once

// Private to platform/: a window's state. Created by WindowBuilder::build on the
// main thread; the GTK objects are touched on the main thread only, the mirrored
// flags are read from any thread.

#include "platform/base/glib_ptr.h"
#include "platform/webview/app_impl.h"
#include "platform/webview/window.h"
#include "platform/webview/window_builder.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace platform::webview {

struct Window::Impl {
    std::string label;
    std::weak_ptr<App::Impl> app;
    std::weak_ptr<Window::Impl> self;

    GObjectPtr<GtkWindow> window;
    GObjectPtr<WebKitWebView> webview;
    GtkWidget* vbox = nullptr; // holds the menu bar (if any) above the web view

    // Mirrored by the main thread from GTK's signals; read from any thread.
    std::atomic<bool> visible { false };
    std::atomic<bool> focused { false };
    std::atomic<bool> minimized { false };
    std::atomic<bool> maximized { false };
    std::atomic<bool> fullscreen { false };
    std::atomic<bool> decorated { true };
    std::atomic<bool> destroyed { false };

    // Last geometry seen by configure-event, application pixels; main thread.
    int last_x = 0;
    int last_y = 0;
    int last_width = 0;
    int last_height = 0;
    bool configured = false;

    WindowBuilder::Options options;

    std::mutex handlers_mutex;
    std::vector<WindowEventHandler> event_handlers;

    // Last, so that the signals are disconnected before the objects go.
    std::vector<SignalConnection> connections;
};

struct Webview::Impl {
    std::string label;
    std::weak_ptr<Window::Impl> window;
    WebKitWebView* webview = nullptr; // owned by the window
};

} // namespace platform::webview
