#pragma once

// URL Pattern Standard, "Canonicalization" (encoding callbacks): each runs the URL
// parser on a part of a pattern or an input. Private to platform/url.

#include "platform/base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::url::pattern {

Result<std::string> canonicalize_a_protocol(std::string_view);
Result<std::string> canonicalize_a_username(std::string_view);
Result<std::string> canonicalize_a_password(std::string_view);
Result<std::string> canonicalize_a_hostname(std::string_view);
Result<std::string> canonicalize_an_ipv6_hostname(std::string_view);
Result<std::string> canonicalize_a_port(std::string_view);
Result<std::string> canonicalize_a_port(std::string_view, std::optional<std::string_view> protocol);
Result<std::string> canonicalize_a_pathname(std::string_view);
Result<std::string> canonicalize_an_opaque_pathname(std::string_view);
Result<std::string> canonicalize_a_search(std::string_view);
Result<std::string> canonicalize_a_hash(std::string_view);

} // namespace platform::url::pattern
