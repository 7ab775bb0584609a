#pragma once

// Private to platform/bridge: reading the body of a request of the "ipc" scheme.

#include "platform/base/result.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <vector>

namespace platform::bridge {

// The request's body; empty when it has none. A body that the engine cannot
// hand to the UI process (a Blob, or a FormData holding one) fails with "the
// request body cannot be read" instead of taking the process down; one larger
// than MAX_ARGUMENTS_SIZE fails with body_too_large_text() once that many bytes
// are read, without reading the rest. Main thread.
Result<std::vector<std::uint8_t>> read_request_body(WebKitURISchemeRequest*);

} // namespace platform::bridge
