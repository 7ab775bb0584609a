#pragma once

// URL Pattern Standard, "Tokenizing" (https://urlpattern.spec.whatwg.org/#tokenizing).
// Private to platform/url. Indexes are byte offsets into the UTF-8 input; the
// standard's code point positions map onto them one to one.

#include "platform/base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::url::pattern {

// https://urlpattern.spec.whatwg.org/#token-type
enum class TokenType : std::uint8_t {
    Open,
    Close,
    Regexp,
    Name,
    Char,
    EscapedChar,
    OtherModifier,
    Asterisk,
    End,
    InvalidChar,
};

// https://urlpattern.spec.whatwg.org/#token
struct Token {
    TokenType type = TokenType::InvalidChar;
    std::size_t index = 0;
    std::string value;
};

// https://urlpattern.spec.whatwg.org/#tokenize-policy
enum class TokenizePolicy : bool {
    Strict,
    Lenient,
};

// https://urlpattern.spec.whatwg.org/#tokenize
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy);

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
bool is_valid_name_code_point(char32_t, bool first);

} // namespace platform::url::pattern
