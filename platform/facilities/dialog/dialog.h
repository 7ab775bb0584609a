#pragma once

// The native message dialog facility ("dialog"): a question with a title, a text
// and two labelled buttons, shown by the event loop.

#include "platform/webview/app.h"

#include <string_view>

namespace platform::facilities::dialog {

class Dialog final : public webview::Facility {
public:
    std::string_view name() const override { return "dialog"; }
};

// Shows an informational message dialog without a parent window (the title, the
// text, a declining and an accepting button) on the main thread and waits for the
// answer: true only when the accepting button is chosen; false when the other
// button is chosen, the dialog is closed, or the event loop is gone.
//
// Blocks the calling thread until the user answers. Never call it on the main
// thread (it waits for the main thread) nor on a worker of the asynchronous pool:
// call it on the runtime's pool for blocking work.
bool ask(const webview::App&, std::string_view title, std::string_view text, std::string_view ok_label,
    std::string_view cancel_label);

} // namespace platform::facilities::dialog
