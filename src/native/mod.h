#pragma once

// The platform entries of the native services.

#include "platform/runtime/runtime.h"
#include "platform/webview/window.h"

#include <optional>
#include <string>

namespace native {

// The owner-confirmation prompt for the owner window (none: no window). Keeps the
// owner until the prompt has ended. The prompt here is not attached to a window.
platform::runtime::Task<bool> biometric_authenticate(
    std::optional<platform::webview::Window> owner, std::string reason);

} // namespace native
