#include "platform/url/glob.h"

#include "platform/url/unicode.h"

namespace platform::url {

Result<Glob> Glob::compile(std::string_view pattern)
{
    if (!unicode::is_valid_utf8(pattern))
        return Error("invalid UTF-8 in glob");
    Glob glob;
    glob.m_pattern = pattern;
    std::size_t i = 0;
    auto next = [&]() {
        auto decoded = unicode::decode_at(pattern, i);
        i += decoded.length;
        return decoded.code_point;
    };
    while (i < pattern.size()) {
        char32_t c = next();
        if (c == '*') {
            // Consecutive stars match what one star matches.
            if (glob.m_elements.empty() || glob.m_elements.back().kind != Kind::AnySequence)
                glob.m_elements.push_back({ Kind::AnySequence });
            continue;
        }
        if (c == '?') {
            glob.m_elements.push_back({ Kind::AnyOne });
            continue;
        }
        if (c != '[') {
            glob.m_elements.push_back({ Kind::Literal, false, c });
            continue;
        }
        Element element { Kind::Class };
        element.first_range = static_cast<std::uint32_t>(glob.m_ranges.size());
        if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
            element.negated = true;
            ++i;
        }
        bool closed = false;
        bool first = true;
        while (i < pattern.size()) {
            char32_t member = next();
            if (member == ']' && !first) {
                closed = true;
                break;
            }
            first = false;
            char32_t last = member;
            // "a-z" is a range; a "-" first or last in the class is itself.
            if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
                ++i;
                last = next();
            }
            // A reversed range ("z-a") holds nothing, as in fnmatch; it stays in the
            // list so that the class still closes where it should.
            glob.m_ranges.push_back({ member, last });
        }
        if (!closed)
            return Error("unclosed character class");
        element.range_count = static_cast<std::uint32_t>(glob.m_ranges.size()) - element.first_range;
        glob.m_elements.push_back(element);
    }
    return glob;
}

bool Glob::element_matches(const Element& element, char32_t c) const
{
    switch (element.kind) {
    case Kind::Literal:
        return c == element.code_point;
    case Kind::AnyOne:
        return true;
    case Kind::Class: {
        bool in_class = false;
        for (std::uint32_t r = 0; r < element.range_count && !in_class; ++r) {
            const auto& range = m_ranges[element.first_range + r];
            in_class = c >= range.first && c <= range.last;
        }
        return in_class != element.negated;
    }
    case Kind::AnySequence:
        break;
    }
    return false;
}

bool Glob::matches(std::string_view text) const
{
    // The classic linear-backtracking match: on a mismatch, let the most recent "*"
    // take one more character and retry from there. Only the last star needs to be
    // remembered, so the match runs in O(pattern × text) without allocation.
    std::size_t element = 0;
    std::size_t position = 0;
    std::size_t star_element = SIZE_MAX;
    std::size_t star_position = 0;
    while (position < text.size()) {
        if (element < m_elements.size() && m_elements[element].kind == Kind::AnySequence) {
            star_element = element++;
            star_position = position;
            continue;
        }
        if (element < m_elements.size()) {
            auto decoded = unicode::decode_at(text, position);
            if (element_matches(m_elements[element], decoded.code_point)) {
                ++element;
                position += decoded.length;
                continue;
            }
        }
        if (star_element == SIZE_MAX)
            return false;
        element = star_element + 1;
        star_position += unicode::decode_at(text, star_position).length;
        position = star_position;
    }
    while (element < m_elements.size() && m_elements[element].kind == Kind::AnySequence)
        ++element;
    return element == m_elements.size();
}

} // namespace platform::url
