#pragma once

// Glob patterns for window and web-view labels: "*" matches any sequence of
// characters (also none), "?" exactly one character, "[...]" one character of a
// class ("[abc]", ranges "[a-z]", negated "[!a-z]" or "[^a-z]"; a "]" right after
// the opening "[" or "[!" is literal), and every other character itself. Characters
// are Unicode code points of the UTF-8 text. Compiled once; matching allocates
// nothing. A Glob is an immutable value, usable from any thread.

#include "platform/base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::url {

class Glob {
public:
    // Fails with "unclosed character class" for a "[" without its "]", and with
    // "invalid UTF-8 in glob" for text that is not UTF-8.
    static Result<Glob> compile(std::string_view pattern);

    bool matches(std::string_view text) const;

    // The pattern as it was compiled.
    const std::string& pattern() const { return m_pattern; }

private:
    enum class Kind : std::uint8_t {
        Literal,
        AnyOne,
        AnySequence,
        Class,
    };
    struct Element {
        Kind kind;
        bool negated = false;
        char32_t code_point = 0;
        // Ranges of a class: m_ranges[first_range .. first_range + range_count).
        std::uint32_t first_range = 0;
        std::uint32_t range_count = 0;
    };
    struct Range {
        char32_t first;
        char32_t last;
    };

    bool element_matches(const Element&, char32_t) const;

    std::string m_pattern;
    std::vector<Element> m_elements;
    std::vector<Range> m_ranges;
};

} // namespace platform::url
