#pragma once

// A page's command call as the bridge hands it to a handler, and the responder
// through which exactly one answer goes back to the calling page.

#include "platform/webview/window.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform::webview {

// The arguments of a call: JSON, or raw bytes when the page sent an ArrayBuffer,
// a typed array or an array.
using InvokeBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// An answer: a JSON value or raw bytes.
using InvokeResponse = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Sends exactly one answer to the calling page. Thread-safe: a task may resolve
// from any thread; the reply reaches the page through the main thread. Only the
// first resolve or reject counts. A responder dropped without an answer rejects
// the call with "the command was dropped without an answer".
class Responder {
public:
    using Send = std::function<void(bool ok, InvokeResponse)>;
    explicit Responder(Send send);

    void resolve(InvokeResponse value) const;
    void reject(nlohmann::json value) const;
    void reject(std::string text) const { reject(nlohmann::json(std::move(text))); }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

struct Invoke {
    std::string command;
    InvokeBody body;
    Window window;          // the calling window
    std::string webview_label;
    Responder responder;
};

// The page-command handler: true when it took the call (it then answers through
// the responder, at once or later), false when it does not know the name (the
// call is left untouched and the bridge answers "Command {} not found").
// Runs on the main thread.
using CommandHandler = std::function<bool(Invoke&)>;

} // namespace platform::webview
