#pragma once

// URL Pattern Standard, "Constructor string parsing". Private to platform/url.

#include "platform/base/result.h"
#include "platform/url/pattern/url_pattern.h"

#include <string_view>

namespace platform::url::pattern {

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
Result<URLPatternInit> parse_a_constructor_string(std::string_view input);

} // namespace platform::url::pattern
