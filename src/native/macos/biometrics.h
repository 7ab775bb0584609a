#pragma once

// Device-owner confirmation through the system's authentication prompt.

#include "platform/runtime/runtime.h"

#include <string>

namespace native::macos::biometrics {

// Shows the system prompt with the reason and waits, without holding a runtime
// worker, for its reply: true when the owner confirmed, false for every kind of
// failure (cancelled, refused, no authority). The reason must not be empty.
platform::runtime::Task<bool> authenticate(std::string reason);

} // namespace native::macos::biometrics
