#pragma once

// The single-instance guard: registered first, it repeats the handshake when the
// application is built. A later instance hands its message over and ends at once
// with status 0 (or, when the running instance was reached but the message could
// not be written, reports it and ends with HAND_OFF_FAILED_STATUS: it never
// becomes a second first instance). The first listens on the socket and calls the
// handler for every message, one at a time, on a thread of its own.

#include "platform/facilities/single_instance/message.h"
#include "platform/webview/app.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::facilities::single_instance {

using Handler = std::function<void(
    webview::App&, const std::vector<std::string>& arguments, const std::string& working_directory)>;

// How the listener serves its connections: several at once, each for at most
// `deadline` from its acceptance, so that no client (a slow one, a stuck one, one
// that trickles) holds the others.
struct ListenerLimits {
    std::size_t connections = 32;
    std::chrono::milliseconds deadline { 2000 };
    std::size_t message_size = max_message_size();
};

// A socket being served. Serving stops when the value goes: once its destructor
// returns, no message is handed on (one being handed on meanwhile is waited for,
// so a handler must not destroy its own listener).
class Listener {
public:
    struct Shared;
    Listener() = default;
    explicit Listener(std::shared_ptr<Shared>);
    Listener(Listener&&) noexcept = default;
    Listener& operator=(Listener&&) noexcept;
    ~Listener();

private:
    void stop();
    std::shared_ptr<Shared> m_shared;
};

class SingleInstance final : public webview::Facility {
public:
    explicit SingleInstance(Handler handler);
    ~SingleInstance() override;

    std::string_view name() const override { return "single-instance"; }
    Result<void> initialize(webview::App&, const nlohmann::json&) override;
    void on_exit(webview::App&) override;

    // The listening half, usable on its own (tests): binds the socket with
    // owner-only permissions and serves it from a thread of the blocking pool
    // until the listener goes. `on_message` runs on that thread, one message at a
    // time. Fails when the socket cannot be made.
    static Result<Listener> listen(
        const std::string& path, std::function<void(Message)> on_message, ListenerLimits limits = {});

private:
    Handler m_handler;
    std::string m_path;
    std::optional<Listener> m_listener; // for the life of the process
};

} // namespace platform::facilities::single_instance
