#include "windows.h"

#include "config.h"
#include "manifest/settings.h"
#include "platform/facilities/opener/opener.h"
#include "platform/webview/window_builder.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace windows {

namespace wv = platform::webview;
using platform::url::URL;

std::atomic<bool> AUTHENTICATING { false };
std::atomic<bool> CAME_FROM_OTHER_APP { false };

namespace {

constexpr std::string_view TITLE = "Kestrafel";

// Hands a URL to the system's default handler; the outcome is not wanted.
void open_externally(const URL& url) { (void)platform::facilities::opener::open_url(url.href()); }

// JavaScript's code point escape, \u{X} with X in hexadecimal.
void append_code_point_escape(std::string& out, unsigned char c)
{
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
    out += escape;
}

} // namespace

std::string origin_script(std::string_view origin)
{
    std::string literal;
    literal.reserve(origin.size() + 2);
    literal += '"';
    for (std::size_t i = 0; i < origin.size(); ++i) {
        char ch = origin[i];
        auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '\\':
            literal += "\\\\";
            break;
        case '"':
            literal += "\\\"";
            break;
        case '\t':
            literal += "\\t";
            break;
        case '\r':
            literal += "\\r";
            break;
        case '\n':
            literal += "\\n";
            break;
        case '\0':
            literal += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                append_code_point_escape(literal, c);
            } else if (c == 0xC2 && i + 1 < origin.size() && static_cast<unsigned char>(origin[i + 1]) >= 0x80
                && static_cast<unsigned char>(origin[i + 1]) <= 0x9F) {
                // The C1 controls U+0080 to U+009F, two bytes in UTF-8.
                append_code_point_escape(literal, static_cast<unsigned char>(origin[++i]));
            } else {
                literal += ch;
            }
        }
    }
    literal += '"';
    return "window.__KESTRAFEL_ORIGIN__ = " + literal + ";";
}

wv::LogicalPosition quick_position(const wv::Monitor& monitor)
{
    double s = monitor.scale_factor;
    return { monitor.position.x / s + (monitor.size.width / s - QUICK_WIDTH) * 0.5,
        monitor.position.y / s + (monitor.size.height / s) * 0.25 };
}

namespace {

// Both windows send pages of other sites out as they start to load.
wv::PageLoadHandler bounce_at_page_load(const wv::App& app)
{
    return [app](wv::Webview& webview, const URL& url, wv::PageLoadEvent event) {
        if (event == wv::PageLoadEvent::Started)
            bounce_outside_pages(app, webview, url);
    };
}

// Before that, a page of another site that would replace a window's page is
// dropped as its response arrives, before any of its scripts can run (and keep
// it there, by stopping every load that would take the window back): its
// address goes to the default browser and the window keeps its page.
bool keep_outside_pages_out(const URL& url)
{
    if (config::navigation(url) != config::Navigation::External)
        return true;
    open_externally(url);
    return false;
}

} // namespace

platform::Result<void> create_main(const wv::App& app)
{
    auto window = wv::WindowBuilder(app, std::string(MAIN_LABEL), wv::AppPage { "index.html" })
                      .title(std::string(TITLE))
                      .inner_size(1200, 800)
                      .min_inner_size(900, 600)
                      .initialization_script(origin_script(manifest::web_origin))
                      .on_navigation([app](const URL& url) { return route(app, url); })
                      .on_new_window([app](const URL& url) { return new_window(app, url); })
                      .on_page_load(bounce_at_page_load(app))
                      .on_document_response(keep_outside_pages_out)
                      .build();
    if (!window)
        return std::move(window).error();
    window->on_window_event(on_main_window_event);
    return {};
}

platform::Result<void> create_quick(const wv::App& app)
{
    auto url = URL::parse(std::string(manifest::web_origin) + "/app/quick");
    if (!url) {
        // The address comes from a compiled-in setting checked when the program
        // was built; failing here means the build itself is broken.
        std::fputs("quick url\n", stderr);
        std::abort();
    }
    auto window = wv::WindowBuilder(app, std::string(QUICK_LABEL), std::move(*url))
                      .title(std::string(TITLE))
                      .inner_size(QUICK_WIDTH, 420)
                      .resizable(false)
                      .visible(false)
                      .decorations(false)
                      .always_on_top(true)
                      .visible_on_all_workspaces(true)
                      .on_navigation([app](const URL& url) { return route(app, url); })
                      .on_page_load(bounce_at_page_load(app))
                      .on_document_response(keep_outside_pages_out)
                      .build();
    if (!window)
        return std::move(window).error();
    window->on_window_event(on_quick_window_event);
    return {};
}

bool route(const wv::App&, const URL& url)
{
    switch (config::frame_policy(url)) {
    case config::Navigation::InApp:
        return true;
    case config::Navigation::External:
        open_externally(url);
        return false;
    case config::Navigation::Blocked:
        return false;
    }
    return false;
}

wv::NewWindowResponse new_window(const wv::App&, const URL& url)
{
    // A window without an address (window.open() with none gives the blank page)
    // has nothing to show anyone: no window, and nothing for the browser.
    if (url.scheme() == "about")
        return wv::NewWindowResponse::Deny;
    auto verdict = config::navigation(url);
    if (verdict == config::Navigation::Blocked)
        return wv::NewWindowResponse::Deny;
    // Checkout providers open their own pop-ups; everything else, the web
    // application's own pages included, belongs in the default browser.
    if (verdict == config::Navigation::InApp && config::is_checkout(url))
        return wv::NewWindowResponse::Allow;
    open_externally(url);
    return wv::NewWindowResponse::Deny;
}

namespace {

bool is_outside(const URL& url) { return config::navigation(url) == config::Navigation::External; }

// A document that a page of another site made for itself: a blob: address
// carries the address of the page that made it.
bool is_made_outside(const URL& url)
{
    if (url.scheme() != "blob")
        return false;
    auto maker = URL::parse(url.pathname());
    return maker && is_outside(*maker);
}

bool is_own(const URL& url) { return !is_outside(url) && !is_made_outside(url); }

// The last page of the shell's own that each window (by label) started to show;
// main thread only. A window returns there when its history holds no such page:
// a navigation that a script makes without a user's gesture while its page
// loads replaces the page in the history.
std::map<std::string, URL, std::less<>>& last_own_pages()
{
    static std::map<std::string, URL, std::less<>> pages;
    return pages;
}

} // namespace

void bounce_outside_pages(const wv::App&, wv::Webview& webview, const URL& url)
{
    // The frame policy lets every http(s) navigation through; a page of another
    // site that reaches the top level is caught here as it starts.
    if (is_own(url)) {
        last_own_pages().insert_or_assign(std::string(webview.label()), url);
        return;
    }
    if (is_outside(url))
        open_externally(url);
    // The window goes back from the shell's side, to the last page that is its
    // own: the page's own scripts (a replaced history.back, say) have no say in it.
    if (webview.go_back_to(is_own))
        return;
    auto own = last_own_pages().find(webview.label());
    auto blank = URL::parse("about:blank");
    (void)webview.navigate(own != last_own_pages().end() ? own->second : *blank);
}

void show_main(const wv::App& app, std::optional<std::string_view> path)
{
    auto window = app.window(MAIN_LABEL);
    if (!window)
        return;
    // Only an origin-relative path: "//host" would name another host.
    if (path && !path->empty() && path->starts_with('/') && (*path == "/" || !path->starts_with("//"))) {
        if (auto url = URL::parse(std::string(manifest::web_origin) + std::string(*path)))
            (void)window->navigate(*url);
    }
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

namespace {

// Places, shows and focuses the quick window and tells its pages. Main thread.
void present_quick(const wv::App& app, const wv::Window& window)
{
    std::optional<wv::Monitor> monitor;
    if (auto pointer = app.cursor_position())
        monitor = app.monitor_from_point(*pointer);
    if (!monitor)
        monitor = window.current_monitor();
    if (monitor)
        (void)window.set_position(quick_position(*monitor));
    (void)window.show();
    (void)window.set_focus();
    (void)app.emit_to(QUICK_LABEL, "quick-shown", nullptr);
}

} // namespace

void show_quick(const wv::App& app)
{
    auto window = app.window(QUICK_LABEL);
    if (!window)
        return;
    // Off the main thread the shared application cannot be asked; assume that
    // another application is in front, which at worst hides the shell later.
    bool other_app = wv::App::is_main_thread() ? !app.is_active() : true;
    CAME_FROM_OTHER_APP.exchange(other_app);
    // The pointer and the monitors are read on the main thread; from elsewhere
    // the placement is queued with the rest, in order.
    (void)app.run_on_main_thread([app, window = *window] { present_quick(app, window); });
}

void hide_quick(const wv::App& app)
{
    auto window = app.window(QUICK_LABEL);
    if (!window || !window->is_visible())
        return;
    (void)window->hide();
    if (CAME_FROM_OTHER_APP.exchange(false))
        (void)app.hide();
}

void toggle_quick(const wv::App& app)
{
    auto window = app.window(QUICK_LABEL);
    if (!window)
        return;
    if (window->is_visible())
        hide_quick(app);
    else
        show_quick(app);
}

void on_main_window_event(wv::Window& window, const wv::WindowEvent& event)
{
    if (event.kind != wv::WindowEventKind::CloseRequested)
        return;
    event.prevent_close = true;
    (void)window.hide();
}

void on_quick_window_event(wv::Window& window, const wv::WindowEvent& event)
{
    switch (event.kind) {
    case wv::WindowEventKind::CloseRequested:
        event.prevent_close = true;
        hide_quick(window.app());
        break;
    case wv::WindowEventKind::Focused:
        if (!event.focused && !AUTHENTICATING.load())
            hide_quick(window.app());
        break;
    default:
        break;
    }
}

} // namespace windows
