#pragma once

// Private to platform/: the owner check through polkit's authority on the system
// bus (org.freedesktop.PolicyKit1.Authority).

#include "platform/base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::local_authentication::detail {

// The start time of this process in clock ticks after boot, field 22 of
// /proc/self/stat, as polkit identifies a unix-process subject by it.
Result<std::uint64_t> process_start_time();

// CheckAuthorization of `action` for this process, with user interaction allowed,
// the reason as the prompt's message. Blocks until the authority answers (the user
// may take long). True when authorized; a refusal, a missing authority or a bus
// error is the error.
Result<void> check_authorization(std::string_view action, std::string_view reason);

} // namespace platform::local_authentication::detail
