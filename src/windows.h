#pragma once

// The shell's two windows: the main window on the hosted web application and the
// quick-access panel; their navigation handlers, which carry out the navigation
// policy; and the operations the rest of the shell uses to show, hide and route
// them. Windows are looked up by label each time; no handle is kept.
//
// Threading: show_main, show_quick, hide_quick and toggle_quick may be called
// from any thread (window operations asked for off the main thread are queued to
// the event loop, in order). Everything else runs on the main thread.

#include "platform/base/result.h"
#include "platform/url/url.h"
#include "platform/webview/app.h"
#include "platform/webview/window.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace windows {

// True while the system's authentication prompt is up; the quick window then
// stays visible when it loses the focus.
extern std::atomic<bool> AUTHENTICATING;
// Whether another application was active when the quick window was last shown.
extern std::atomic<bool> CAME_FROM_OTHER_APP;

inline constexpr std::string_view MAIN_LABEL = "main";
inline constexpr std::string_view QUICK_LABEL = "quick";
inline constexpr double QUICK_WIDTH = 640;

// The main window's initialization script: window.__KESTRAFEL_ORIGIN__ set to
// `origin` as a JavaScript string literal.
std::string origin_script(std::string_view origin);

// Where show_quick puts the quick window on a monitor, in logical points:
// centred for a 640-point-wide window, its top a quarter of the way down.
platform::webview::LogicalPosition quick_position(const platform::webview::Monitor& monitor);

platform::Result<void> create_main(const platform::webview::App& app);
platform::Result<void> create_quick(const platform::webview::App& app);

// Navigation handler of both windows: true lets the navigation go on.
bool route(const platform::webview::App& app, const platform::url::URL& url);
// New-window handler of the main window.
platform::webview::NewWindowResponse new_window(const platform::webview::App& app, const platform::url::URL& url);
// Page-load handler of both windows, at page-load start: sends pages of other
// sites to the default browser and takes the window back.
void bounce_outside_pages(
    const platform::webview::App& app, platform::webview::Webview& webview, const platform::url::URL& url);

// Shows, un-minimises and focuses the main window; a path that starts with a
// single "/" (or is exactly "/") first routes it to web_origin + path.
void show_main(const platform::webview::App& app, std::optional<std::string_view> path = std::nullopt);
void show_quick(const platform::webview::App& app);
void hide_quick(const platform::webview::App& app);
void toggle_quick(const platform::webview::App& app);

void on_main_window_event(platform::webview::Window& window, const platform::webview::WindowEvent& event);
void on_quick_window_event(platform::webview::Window& window, const platform::webview::WindowEvent& event);

} // namespace windows
