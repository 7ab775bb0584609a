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

    GObjectPtr<GtkWindow> window;
    GObjectPtr<WebKitWebView> webview;
    GtkWidget* vbox = nullptr; // holds the menu bar (if any) above the web view

    std::atomic<bool> visible { false };
    std::atomic<bool> focused { false };
    std::atomic<bool> minimized { false };

    WindowBuilder::Options options;

    std::mutex handlers_mutex;
    std::vector<WindowEventHandler> event_handlers;

    std::vector<SignalConnection> connections;
};

struct Webview::Impl {
    std::string label;
    std::weak_ptr<Window::Impl> window;
    WebKitWebView* webview = nullptr; // owned by the window
};

} // namespace platform::webview
