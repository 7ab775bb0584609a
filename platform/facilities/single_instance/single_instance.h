#pragma once

// The single-instance guard: registered first, it repeats the handshake when the
// application is built. A later instance hands its message over and ends at once
// with status 0; the first listens on the socket and calls the handler for every
// message, one connection at a time, on a worker thread.

#include "platform/facilities/single_instance/client.h"
#include "platform/webview/app.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::facilities::single_instance {

using Handler = std::function<void(webview::App&, const std::vector<std::string>& arguments,
                                   const std::string& working_directory)>;

class SingleInstance final : public webview::Facility {
public:
    explicit SingleInstance(Handler handler);
    ~SingleInstance() override;

    std::string_view name() const override { return "single-instance"; }
    Result<void> initialize(webview::App&, const nlohmann::json&) override;
    void on_exit(webview::App&) override;

    // The listening half, usable on its own (tests): binds the socket with
    // owner-only permissions and serves it from the runtime until the process
    // ends. Fails when the socket cannot be made.
    static Result<void> listen(const std::string& path, std::function<void(Message)> on_message);

private:
    Handler m_handler;
    std::string m_path;
    bool m_listening = false;
};

} // namespace platform::facilities::single_instance
