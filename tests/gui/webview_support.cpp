/*
 * Implements the web-view test helpers declared in the header: a lazily built shared application,
 * script evaluation that waits on the main loop, lookups of pop-up web views and X properties, a
 * recording opener put on PATH, and a loopback HTTP server. Evaluation registers an entry in a map
 * under a counter id, starts WebKit's asynchronous call with that id as user data, and pumps the
 * main loop until the callback marks the entry done. The entry is then erased, so a callback that
 * arrives late finds nothing. Everything runs on the main thread except the server's listening
 * thread.
 */
#include "webview_support.h"

#include "manifest/embedded_assets.h"
#include "platform/webview/window_impl.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

namespace wv = platform::webview;

wv::App& app()
{
    static std::optional<wv::App> instance;
    if (!instance) {
        wv::Context context;
        context.assets = manifest::embedded_asset_table();
        auto built = wv::AppBuilder().build(std::move(context));
        if (!built) {
            std::fprintf(stderr, "cannot build the test application: %s\n", built.error().message().c_str());
            std::abort();
        }
        instance.emplace(std::move(*built));
    }
    return *instance;
}

namespace {

struct Evaluation {
    // Set even when the script failed, so eval stops waiting; result then stays empty.
    bool done = false;
    std::optional<nlohmann::json> result;
};

// Evaluations in flight, by id: a callback that arrives after its test gave up
// finds nothing and drops the result.
std::map<unsigned, Evaluation>& evaluations()
{
    static std::map<unsigned, Evaluation> all;
    return all;
}

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) noexcept
{
    platform::GErrorOut error;
    // Finished before the lookup, so a value that arrives after its test gave up is still
    // released.
    auto* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out());
    auto it = evaluations().find(GPOINTER_TO_UINT(data));
    if (it == evaluations().end()) {
        if (value)
            g_object_unref(value);
        return;
    }
    it->second.done = true;
    if (!value) {
        // Tests compare results; the reason of a failure helps read them.
        std::fprintf(stderr, "script failed: %s\n", error.message());
        return;
    }
    auto value_ref = platform::GObjectPtr<JSCValue>::adopt(value);
    // An undefined completion value becomes JSON null.
    if (jsc_value_is_undefined(value)) {
        it->second.result = nlohmann::json();
        return;
    }
    platform::GUniquePtr<char> text(jsc_value_to_json(value, 0));
    // Parsed without exceptions, so malformed text gives a discarded value instead of throwing.
    it->second.result = text ? nlohmann::json::parse(text.get(), nullptr, false) : nlohmann::json();
}

} // namespace

std::optional<nlohmann::json> eval(
    const wv::Window& window, const std::string& script, std::chrono::milliseconds deadline)
{
    // Ids only grow, so a late callback can never match a newer evaluation.
    static unsigned next_id = 1;
    unsigned id = next_id++;
    // The entry is created before the call starts, so the callback can find it.
    evaluations()[id];
    webkit_web_view_evaluate_javascript(window.impl()->webview.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
        on_evaluated, GUINT_TO_POINTER(id));
    // On timeout the entry is erased below with no result, and eval returns std::nullopt.
    pump_until([&] { return evaluations()[id].done; }, deadline);
    auto result = std::move(evaluations()[id].result);
    evaluations().erase(id);
    return result;
}

std::string uri(const wv::Window& window)
{
    const char* current = webkit_web_view_get_uri(window.impl()->webview.get());
    return current ? current : "";
}

void destroy(const wv::Window& window)
{
    if (!window.impl()->destroyed)
        gtk_widget_destroy(GTK_WIDGET(window.impl()->window.get()));
}

int popup_count() { return static_cast<int>(popup_views().size()); }

// A toplevel counts as a pop-up when it is none of the application's windows and its direct child
// is a web view.
std::vector<WebKitWebView*> popup_views()
{
    std::vector<WebKitWebView*> views;
    platform::GUniquePtr<GList> toplevels(gtk_window_list_toplevels());
    for (auto* item = toplevels.get(); item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        bool ours = false;
        for (auto& w : app().windows())
            ours = ours || w.impl()->window.get() == window;
        auto* child = gtk_bin_get_child(GTK_BIN(window));
        if (!ours && child && WEBKIT_IS_WEB_VIEW(child))
            views.push_back(WEBKIT_WEB_VIEW(child));
    }
    return views;
}

void present_now(GtkWindow* window)
{
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    // Before the window is realized there is no X window to ask for the time, so GDK_CURRENT_TIME
    // is used instead.
    gtk_window_present_with_time(window, gdk_window ? gdk_x11_get_server_time(gdk_window) : GDK_CURRENT_TIME);
}

std::string xprop(GtkWindow* window, const std::string& properties)
{
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk_window)
        return "";
    // The X window id of the realized GDK window is passed to xprop; output is read to the end of
    // the pipe.
    auto command = "xprop -id " + std::to_string(gdk_x11_window_get_xid(gdk_window)) + " " + properties;
    std::string output;
    if (auto* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (auto n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

RecordingOpener& RecordingOpener::install()
{
    // Created once per process: a temporary folder with an executable xdg-open script that appends
    // its arguments, joined, to opened.log. The folder is then put first on PATH, falling back to
    // /usr/bin:/bin when PATH is unset.
    static RecordingOpener opener = [] {
        RecordingOpener o;
        char pattern[] = "/tmp/kestrafel-opener.XXXXXX";
        std::filesystem::path dir = ::mkdtemp(pattern);
        o.m_log = dir / "opened.log";
        auto script = dir / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << o.m_log.string() << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::string path = dir.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        ::setenv("PATH", path.c_str(), 1);
        return o;
    }();
    return opener;
}

std::vector<std::string> RecordingOpener::lines() const
{
    std::vector<std::string> all;
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

// Removes the log; lines() then returns nothing, because the file can no longer be opened.
void RecordingOpener::clear() const { std::filesystem::remove(m_log); }

bool RecordingOpener::wait_for_lines(std::size_t count, std::chrono::milliseconds deadline) const
{
    return pump_until([&] { return lines().size() >= count; }, deadline);
}

// The port is chosen at construction, so origin() is known before start().
LoopbackServer::LoopbackServer() { m_port = m_server.bind_to_any_port("127.0.0.1"); }

// The server is stopped first so the listening thread returns and can be joined.
LoopbackServer::~LoopbackServer()
{
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string LoopbackServer::origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void LoopbackServer::start()
{
    // Listening runs on its own thread, so handlers run there and not on the main thread.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
}

int closed_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the kernel for a free one; getsockname then reads the port it chose,
    // and closing the socket frees it again.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace test_support
