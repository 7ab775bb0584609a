#pragma once

// The regular expressions of URL Pattern: ECMAScript syntax with the "v" flag (and
// "i" for ignoreCase), run by PCRE2 in UTF mode. Private to platform/url.
//
// A RegExp is immutable once compiled and shares its compiled code between copies;
// matching may run on any thread at the same time.

#include "platform/base/result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::url::pattern {

enum class IgnoreCase : bool {
    No,
    Yes,
};

class RegExp {
public:
    // Fails with "invalid regular expression" for what ECMAScript refuses, and with
    // "invalid regular expression: " and the reason for what PCRE2 cannot run (an
    // unknown property, a property of strings, \q{...}, a look-behind whose length
    // varies) or refuses (PCRE2's message).
    static Result<RegExp> compile(std::string_view source, IgnoreCase);

    // Whether the whole expression matches input (the expressions are anchored).
    bool test(std::string_view input) const;

    // RegExpBuiltinExec: std::nullopt when it does not match; otherwise the captures
    // 1..n, each std::nullopt when its group did not take part.
    std::optional<std::vector<std::optional<std::string_view>>> exec(std::string_view input) const;

    std::size_t capture_count() const { return m_capture_count; }

private:
    struct Code;
    std::shared_ptr<const Code> m_code;
    std::size_t m_capture_count = 0;
};

// ECMAScript IdentifierStartChar (first) and IdentifierPartChar: ID_Start, "$", "_";
// ID_Continue, "$", ZWNJ and ZWJ.
bool is_identifier_code_point(char32_t, bool first);

// ECMA-262 Pattern syntax under the "v" flag, checked before PCRE2 sees a source:
// PCRE2 accepts much that ECMAScript refuses ("(?R)", "\H", "a++", a lone "{",
// "[a-z--b]").
Result<void> check_ecmascript_pattern(std::string_view source);

// ECMAScript's "v" flag allows set operations in classes ("[[a-z]--a]",
// "[\d&&[0-1]]") that PCRE2 10.42 lacks; this rewrites such classes into
// lookaheads PCRE2 runs with the same meaning. Other sources come back unchanged.
Result<std::string> translate_class_set_operations(std::string_view source);

// ECMAScript's \p{...} (and \P{...}) as the body of a PCRE2 class listing the code
// points ("\u{41}-\u{5A}\u{61}-..."). ECMAScript takes exactly the names and
// aliases of its tables, where PCRE2 matches names loosely and knows others
// ("\p{Latin}", "\p{L&}", "\p{n}"); under ignoreCase a class matches through
// case folding, as ECMAScript's does and PCRE2's \p does not.
Result<std::string> property_class_body(std::string_view expression, bool negated, IgnoreCase);

// ECMAScript's \s (and \S) as the body of a PCRE2 class: its WhiteSpace and
// LineTerminator code points, where PCRE2's \s knows only ASCII spaces.
Result<std::string> white_space_class_body(bool negated);

// ECMAScript's \w (and \W) as the body of a PCRE2 class; under ignoreCase it holds
// U+017F and U+212A too, as ECMAScript's does and PCRE2's does not.
Result<std::string> word_class_body(bool negated, IgnoreCase);

} // namespace platform::url::pattern
