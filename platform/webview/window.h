#pragma once

// Windows with a WebKit web view, built from a WindowBuilder, found by label.
//
// Threading: every operation may be called from any thread. Asked on the main
// thread it takes effect before it returns; from another thread it is queued to
// the event loop and takes effect later, in the order asked (the result then only
// reports whether it was queued). Queries (is_visible, is_focused) read state that
// the main thread mirrors, so they answer on any thread without waiting.

#include "platform/base/result.h"
#include "platform/url/url.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::webview {

class App;

struct LogicalPosition {
    double x = 0;
    double y = 0;
};
struct PhysicalPosition {
    double x = 0;
    double y = 0;
};
struct LogicalSize {
    double width = 0;
    double height = 0;
};
struct PhysicalSize {
    double width = 0;
    double height = 0;
};

struct Monitor {
    std::string name;
    PhysicalPosition position; // top-left corner, physical pixels
    PhysicalSize size;         // physical pixels
    double scale_factor = 1;   // always positive
};

// What a window shows: a page of the embedded assets ("index.html"), served under
// the app-asset scheme, or an external URL.
struct AppPage {
    std::string path;
};
using WebviewUrl = std::variant<AppPage, url::URL>;

enum class NewWindowResponse { Allow, Deny };

enum class PageLoadEvent { Started, Finished };

enum class WindowEventKind { CloseRequested, Focused, Moved, Resized, Destroyed };

struct WindowEvent {
    WindowEventKind kind;
    bool focused = false; // Focused: whether the window now has the focus
    // CloseRequested: set to true to keep the window open.
    mutable bool prevent_close = false;
};

class Window;

// A web view as the page-load handler sees it. Main thread.
class Webview {
public:
    struct Impl;
    explicit Webview(std::shared_ptr<Impl>);
    std::string_view label() const;
    Result<void> eval(std::string_view script) const;
    Result<void> navigate(const url::URL&) const;
    // Takes the web view back, from the UI side, to the nearest page of its
    // history (the current entry included) whose address `accept` takes,
    // skipping the others; fails when there is none. The current page's scripts
    // have no say in it. Main thread.
    Result<void> go_back_to(const std::function<bool(const url::URL&)>& accept) const;
    std::optional<url::URL> url() const;
    std::shared_ptr<Impl> impl() const { return m_impl; }

private:
    std::shared_ptr<Impl> m_impl;
};

using NavigationHandler = std::function<bool(const url::URL&)>;
using NewWindowHandler = std::function<NewWindowResponse(const url::URL&)>;
using PageLoadHandler = std::function<void(Webview&, const url::URL&, PageLoadEvent)>;
using WindowEventHandler = std::function<void(Window&, const WindowEvent&)>;

class Window {
public:
    struct Impl;
    explicit Window(std::shared_ptr<Impl>);

    std::string_view label() const;
    App app() const;

    bool is_visible() const;
    bool is_focused() const;
    bool is_minimized() const;
    bool is_maximized() const;
    bool is_fullscreen() const;
    bool is_decorated() const;

    Result<void> show() const;
    Result<void> hide() const;
    Result<void> unminimize() const;
    Result<void> minimize() const;
    Result<void> set_focus() const;
    Result<void> close() const; // asks to close: a CloseRequested event first
    Result<void> maximize() const;
    Result<void> unmaximize() const;
    Result<void> set_fullscreen(bool) const;
    Result<void> set_decorations(bool) const;
    // Outer position (the frame's top-left corner) in logical points.
    Result<void> set_position(LogicalPosition) const;
    Result<PhysicalPosition> outer_position() const; // main thread
    Result<PhysicalSize> inner_size() const;         // main thread
    std::optional<Monitor> current_monitor() const;  // main thread
    double scale_factor() const;                     // main thread

    // The window's web view.
    Result<void> navigate(const url::URL&) const;
    Result<void> eval(std::string_view script) const;
    std::optional<url::URL> url() const; // main thread

    // Registers a window-event handler (several may be registered; all run).
    void on_window_event(WindowEventHandler) const;

    std::shared_ptr<Impl> impl() const { return m_impl; }

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace platform::webview
