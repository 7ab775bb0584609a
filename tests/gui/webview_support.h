#pragma once

// Support for GUI tests of the web-view layer and the shell's window modules:
// one application object per test process (built with the embedded pages), a
// main-loop pump with a deadline, script evaluation that returns the result, a
// loopback HTTP server, and a recording `xdg-open` that captures what the opener
// hands over. Main thread only, except the server's handlers.

#include "../support/main_loop.h"
#include "platform/webview/app.h"
#include "platform/webview/window.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace test_support {

using namespace std::chrono_literals;

// The application shared by every test of the process: built on first use, on
// the main thread, with the embedded pages and no facilities.
platform::webview::App& app();

using test_support::pump_until;

// Evaluates `script` in the window's top-level document and returns its
// completion value as JSON (null for undefined); std::nullopt when the script
// threw or the deadline passed.
std::optional<nlohmann::json> eval(
    const platform::webview::Window& window, const std::string& script, std::chrono::milliseconds deadline = 10s);

// The web view's current address ("" before the first load).
std::string uri(const platform::webview::Window& window);

// Destroys a window built by a test (the shell's own windows never go).
void destroy(const platform::webview::Window& window);

// Every toplevel GTK window of the process that holds a web view but is none of
// the application's windows: the pop-ups the engine opened.
int popup_count();
std::vector<WebKitWebView*> popup_views();

// Raises and focuses a toplevel with the X server's current time, which a
// window manager that prevents focus stealing honours.
void present_now(GtkWindow* window);

// What `xprop` reports for the window's X properties (space-separated names).
std::string xprop(GtkWindow* window, const std::string& properties);

// A folder first on PATH with an `xdg-open` that appends its arguments, one
// line per call, to a log. Installed once per process.
class RecordingOpener {
public:
    static RecordingOpener& install();
    std::vector<std::string> lines() const;
    void clear() const;
    // Waits until the log holds `count` lines.
    bool wait_for_lines(std::size_t count, std::chrono::milliseconds deadline = 10s) const;

private:
    std::filesystem::path m_log;
};

// An HTTP server on 127.0.0.1 at a free port, serving until destroyed.
class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return m_server; }
    int port() const { return m_port; }
    std::string origin() const;
    // Starts serving; routes are added before this.
    void start();

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// A port on 127.0.0.1 where nothing listens (bound once by the kernel, then freed).
int closed_port();

} // namespace test_support
