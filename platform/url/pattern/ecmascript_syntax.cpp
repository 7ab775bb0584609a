#include "platform/url/pattern/regexp.h"
#include "platform/url/unicode.h"

#include <set>

namespace platform::url::pattern {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_syntax_character(char c) { return std::string_view("^$\\.*+?()[]{}|/").find(c) != std::string_view::npos; }

// ECMA-262 ClassSetReservedPunctuator, which "v" allows escaped in a class.
bool is_class_set_reserved_punctuator(char c)
{
    return std::string_view("&-!#%,:;<=>@`~").find(c) != std::string_view::npos;
}

// ECMA-262 ClassSetReservedDoublePunctuator: never allowed unescaped in a "v" class
// ("&&" is the intersection operator and handled by its caller).
bool is_class_set_reserved_double_punctuator(std::string_view two)
{
    return two.size() == 2 && two[0] == two[1]
        && std::string_view("!#$%*+,.:;<=>?@^`~").find(two[0]) != std::string_view::npos;
}

class Validator {
public:
    explicit Validator(std::string_view source)
        : m_source(source)
    {
    }

    bool run()
    {
        collect_groups();
        return disjunction_ok() && m_index == m_source.size();
    }

private:
    enum class GroupKind : std::uint8_t {
        Plain,
        Lookahead,
        Lookbehind,
    };

    bool at_end() const { return m_index >= m_source.size(); }
    char peek(std::size_t offset = 0) const
    {
        return m_index + offset < m_source.size() ? m_source[m_index + offset] : '\0';
    }

    // Counts the capturing groups and their names, for back references.
    void collect_groups()
    {
        int class_depth = 0;
        for (std::size_t i = 0; i < m_source.size(); ++i) {
            char c = m_source[i];
            if (c == '\\') {
                ++i;
                continue;
            }
            if (c == '[') {
                ++class_depth;
                continue;
            }
            if (c == ']' && class_depth > 0) {
                --class_depth;
                continue;
            }
            if (class_depth > 0 || c != '(')
                continue;
            if (i + 1 < m_source.size() && m_source[i + 1] == '?') {
                if (i + 2 < m_source.size() && m_source[i + 2] == '<' && i + 3 < m_source.size()
                    && m_source[i + 3] != '=' && m_source[i + 3] != '!') {
                    auto close = m_source.find('>', i + 3);
                    if (close != std::string_view::npos)
                        m_names.insert(std::string(m_source.substr(i + 3, close - i - 3)));
                    ++m_capture_count;
                }
                continue;
            }
            ++m_capture_count;
        }
    }

    bool disjunction_ok()
    {
        while (true) {
            if (!alternative_ok())
                return false;
            if (peek() != '|')
                return true;
            ++m_index;
        }
    }

    bool alternative_ok()
    {
        while (!at_end() && peek() != '|' && peek() != ')') {
            bool quantifiable = false;
            if (!term_ok(quantifiable))
                return false;
            if (!quantifier_ok(quantifiable))
                return false;
        }
        return true;
    }

    bool quantifier_ok(bool quantifiable)
    {
        char c = peek();
        if (c == '*' || c == '+' || c == '?') {
            if (!quantifiable)
                return false;
            ++m_index;
        } else if (c == '{') {
            if (!quantifiable || !braced_quantifier())
                return false;
        } else {
            return true;
        }
        // A lazy "?" may follow; anything else that quantifies is an error.
        if (peek() == '?')
            ++m_index;
        c = peek();
        return c != '*' && c != '+' && c != '?' && c != '{';
    }

    // {n}, {n,} or {n,m}; at m_index is "{".
    bool braced_quantifier()
    {
        std::size_t i = m_index + 1;
        std::size_t digits = 0;
        while (i < m_source.size() && is_ascii_digit(m_source[i])) {
            ++i;
            ++digits;
        }
        if (!digits)
            return false;
        if (i < m_source.size() && m_source[i] == ',') {
            ++i;
            while (i < m_source.size() && is_ascii_digit(m_source[i]))
                ++i;
        }
        if (i >= m_source.size() || m_source[i] != '}')
            return false;
        m_index = i + 1;
        return true;
    }

    bool term_ok(bool& quantifiable)
    {
        char c = peek();
        switch (c) {
        case '^':
        case '$':
            ++m_index;
            return true;
        case '.':
            ++m_index;
            quantifiable = true;
            return true;
        case '(':
            return group_ok(quantifiable);
        case '[':
            quantifiable = true;
            return class_ok();
        case '\\':
            return atom_escape_ok(quantifiable);
        case '*':
        case '+':
        case '?':
        case '{':
        case '}':
        case ']':
        case ')':
            return false;
        default:
            m_index += unicode::decode_at(m_source, m_index).length;
            quantifiable = true;
            return true;
        }
    }

    bool group_ok(bool& quantifiable)
    {
        ++m_index;
        auto kind = GroupKind::Plain;
        if (peek() == '?') {
            char next = peek(1);
            if (next == ':') {
                m_index += 2;
            } else if (next == '=' || next == '!') {
                m_index += 2;
                kind = GroupKind::Lookahead;
            } else if (next == '<' && (peek(2) == '=' || peek(2) == '!')) {
                m_index += 3;
                kind = GroupKind::Lookbehind;
            } else if (next == '<') {
                m_index += 2;
                if (!group_name_ok())
                    return false;
            } else {
                return false;
            }
        }
        if (!disjunction_ok() || peek() != ')')
            return false;
        ++m_index;
        // Under the "u" and "v" flags a lookaround cannot be quantified.
        quantifiable = kind == GroupKind::Plain;
        return true;
    }

    // A group name and its ">".
    bool group_name_ok()
    {
        bool first = true;
        while (!at_end() && peek() != '>') {
            auto decoded = unicode::decode_at(m_source, m_index);
            if (!is_identifier_code_point(decoded.code_point, first))
                return false;
            m_index += decoded.length;
            first = false;
        }
        if (first || at_end())
            return false;
        ++m_index;
        return true;
    }

    bool atom_escape_ok(bool& quantifiable)
    {
        ++m_index;
        if (at_end())
            return false;
        char c = peek();
        if (c == 'b' || c == 'B') {
            ++m_index;
            return true;
        }
        quantifiable = true;
        if (is_ascii_digit(c) && c != '0') {
            std::size_t number = 0;
            while (is_ascii_digit(peek())) {
                number = std::min<std::size_t>(number * 10 + static_cast<std::size_t>(peek() - '0'), 100000);
                ++m_index;
            }
            return number <= m_capture_count;
        }
        if (c == 'k') {
            ++m_index;
            if (peek() != '<')
                return false;
            auto close = m_source.find('>', m_index);
            if (close == std::string_view::npos)
                return false;
            auto name = m_source.substr(m_index + 1, close - m_index - 1);
            m_index = close + 1;
            return m_names.count(std::string(name)) > 0;
        }
        return character_escape_ok(false);
    }

    // The escapes shared by atoms and classes; m_index is after the "\".
    bool character_escape_ok(bool in_class)
    {
        char c = peek();
        ++m_index;
        switch (c) {
        case 'd':
        case 'D':
        case 'w':
        case 'W':
        case 's':
        case 'S':
        case 'f':
        case 'n':
        case 'r':
        case 't':
        case 'v':
            return true;
        case 'c':
            if (!is_ascii_alpha(peek()))
                return false;
            ++m_index;
            return true;
        case '0':
            return !is_ascii_digit(peek());
        case 'p':
        case 'P': {
            if (peek() != '{')
                return false;
            auto close = m_source.find('}', m_index);
            if (close == std::string_view::npos || close == m_index + 1)
                return false;
            m_index = close + 1;
            return true;
        }
        case 'x':
            if (!is_ascii_hex_digit(peek()) || !is_ascii_hex_digit(peek(1)))
                return false;
            m_index += 2;
            return true;
        case 'u':
            if (peek() == '{') {
                std::size_t i = m_index + 1;
                while (i < m_source.size() && is_ascii_hex_digit(m_source[i]))
                    ++i;
                if (i == m_index + 1 || i >= m_source.size() || m_source[i] != '}')
                    return false;
                m_index = i + 1;
                return true;
            }
            for (int k = 0; k < 4; ++k) {
                if (!is_ascii_hex_digit(peek()))
                    return false;
                ++m_index;
            }
            return true;
        case 'q':
            // \q{...} (string disjunction) exists only in "v" classes; PCRE2 lacks it.
            return false;
        case 'b':
            return in_class;
        default:
            if (is_syntax_character(c))
                return true;
            if (in_class && (c == '-' || is_class_set_reserved_punctuator(c)))
                return true;
            return false;
        }
    }

    // A "v" class (ClassSetExpression), possibly nested; m_index is at "[".
    bool class_ok()
    {
        ++m_index;
        if (peek() == '^')
            ++m_index;
        while (true) {
            if (at_end())
                return false;
            char c = peek();
            if (c == ']') {
                ++m_index;
                return true;
            }
            auto two = m_source.substr(m_index, 2);
            if (two == "&&" || two == "--") {
                m_index += 2;
                if (peek() == '&')
                    return false;
                continue;
            }
            if (is_class_set_reserved_double_punctuator(two))
                return false;
            if (c == '[') {
                if (!class_ok())
                    return false;
                continue;
            }
            if (c == '\\') {
                ++m_index;
                if (at_end() || !character_escape_ok(true))
                    return false;
                continue;
            }
            // ClassSetSyntaxCharacter must be escaped; a "-" stands only in a range.
            if (c == '(' || c == ')' || c == '{' || c == '}' || c == '/' || c == '|')
                return false;
            if (c == '-') {
                if (m_index == 0 || m_source[m_index - 1] == '[' || peek(1) == ']')
                    return false;
                ++m_index;
                continue;
            }
            m_index += unicode::decode_at(m_source, m_index).length;
        }
    }

    std::string_view m_source;
    std::size_t m_index = 0;
    std::size_t m_capture_count = 0;
    std::set<std::string> m_names;
};

} // namespace

bool is_valid_ecmascript_pattern(std::string_view source) { return Validator(source).run(); }

} // namespace platform::url::pattern
