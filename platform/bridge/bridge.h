#pragma once

// The page command bridge, a facility of the web-view framework itself.
//
// Pages call the shell through window.__KESTRAFEL__ (page_script.js), which
// sends each call as a request of the "ipc" scheme (or, when the scheme fails, as
// a message to a script message handler). The bridge checks the request, drops
// it unless it carries this launch's invoke key, admits it by the command access
// table (the application's command-admission authority), and routes it: names
// "plugin:<facility>|<command>" to that facility, any other name to the
// application's command handler. It implements two facilities of its own:
// "event" (listen, unlisten, emit, emit_to) and the window facility's
// start_dragging. It also delivers App::emit / App::emit_to to the pages.
//
// Threading: everything runs on the main thread; answers of task commands come
// back through Responder from any thread and are sent from the main thread.

#include "platform/bridge/invoke_key.h"
#include "platform/webview/app.h"

#include <memory>
#include <optional>

namespace platform::bridge {

class Bridge final : public webview::Facility {
public:
    // The invoke key is made from the operating system's random source when the
    // application is built.
    Bridge();
    // With a given key (the framework's tests).
    explicit Bridge(InvokeKey);
    ~Bridge() override;

    std::string_view name() const override { return "__bridge"; }
    // Registers the "ipc" scheme on the application's web context and becomes the
    // application's page emitter. Fails when no invoke key can be made or the
    // development server address is not a URL.
    Result<void> initialize(webview::App&, const nlohmann::json& settings) override;
    // Adds the page script and the fallback message handler to the window's web
    // view, before its first page loads.
    void on_window_created(webview::App&, webview::Window&) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace platform::bridge
