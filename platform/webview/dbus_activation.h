#pragma once

// Private to platform/webview: the session-bus activation that raises Reopen.

#include "platform/webview/app_impl.h"

namespace platform::webview {

// Main thread, when the event loop starts.
void start_dbus_activation(const std::shared_ptr<App::Impl>&);

} // namespace platform::webview
