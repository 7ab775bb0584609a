/*
 * Checks that a regular expression source follows ECMAScript pattern syntax under the "u" and "v"
 * flag rules, building nothing and only accepting or refusing it. check_ecmascript_pattern runs a
 * fresh Validator. The Validator first scans the whole source once to count capturing groups and
 * collect group names. It then walks the source by recursive descent, from disjunctions through
 * alternatives, terms, quantifiers, groups, escapes and nested classes, with every step advancing
 * one shared cursor. The source passes only if that walk succeeds and the cursor ends exactly at
 * the end of the source.
 */
#include "platform/url/pattern/regexp.h"
#include "platform/url/unicode.h"

#include <algorithm>
#include <optional>
#include <set>

namespace platform::url::pattern {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Expects a hex digit. OR-ing with 0x20 folds an upper-case letter to lower case, so 'B' (0x42)
// becomes 'b' and yields 11.
char32_t hex_value(char c)
{
    if (is_ascii_digit(c))
        return static_cast<char32_t>(c - '0');
    return static_cast<char32_t>((c | 0x20) - 'a' + 10);
}

// These are the characters an IdentityEscape may name under "u". Outside a class, "\-" or "\a" is
// refused.
bool is_syntax_character(char c) { return std::string_view("^$\\.*+?()[]{}|/").find(c) != std::string_view::npos; }

// ECMA-262 ClassSetReservedPunctuator, which "v" allows escaped in a class.
bool is_class_set_reserved_punctuator(char c)
{
    return std::string_view("&-!#%,:;<=>@`~").find(c) != std::string_view::npos;
}

// ECMA-262 ClassSetReservedDoublePunctuator: never a character of a "v" class
// ("&&" is an operator where one may stand, and refused elsewhere).
bool is_class_set_reserved_double_punctuator(std::string_view two)
{
    // Takes a two-character window, so "&&" and "!!" match. "--" does not, because '-' is absent
    // from the list and "--" stays free as the subtraction operator.
    return two.size() == 2 && two[0] == two[1]
        && std::string_view("&!#$%*+,.:;<=>?@^`~").find(two[0]) != std::string_view::npos;
}

// Holds a cursor into the borrowed source and is meant for a single run(). The source must outlive
// it.
class Validator {
public:
    explicit Validator(std::string_view source)
        : m_source(source)
    {
    }

    // collect_groups must run before the walk, because back references are checked against its
    // totals. That is also why a reference placed before its group is accepted.
    Result<void> run()
    {
        collect_groups();
        // disjunction_ok stops without error at an unmatched ')'. The end check is what refuses
        // that case: in "a)b" the walk succeeds at index 1 but does not reach the end.
        if (disjunction_ok() && m_index == m_source.size())
            return {};
        // m_unsupported is set only by a construct that PCRE2 cannot run, so its message is
        // preferred over the generic one.
        if (!m_unsupported.empty())
            return Error("invalid regular expression: " + m_unsupported);
        return Error("invalid regular expression");
    }

private:
    enum class GroupKind : std::uint8_t {
        Plain,
        Lookahead,
        Lookbehind,
    };

    bool at_end() const { return m_index >= m_source.size(); }
    // Returns '\0' past the end, so callers can compare against syntax characters without their
    // own bounds check.
    char peek(std::size_t offset = 0) const
    {
        return m_index + offset < m_source.size() ? m_source[m_index + offset] : '\0';
    }

    // Counts the capturing groups and their names, for back references.
    void collect_groups()
    {
        int class_depth = 0;
        // A backslash skips the next byte, so "\(" and "\[" are neither counted as groups nor
        // taken as class openers. class_depth counts nested '[' because "v" classes nest.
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
            // "(?:" and the lookarounds "(?=", "(?!", "(?<=", "(?<!" capture nothing. Only "(?<"
            // followed by another character is a named capture. For example, "(a)(?<x>b)(?:c)"
            // gives a count of 2 and the names {"x"}.
            if (i + 1 < m_source.size() && m_source[i + 1] == '?') {
                if (i + 2 < m_source.size() && m_source[i + 2] == '<' && i + 3 < m_source.size()
                    && m_source[i + 3] != '=' && m_source[i + 3] != '!') {
                    // Here a name is simply the text up to the next '>'. Its form is checked later
                    // by group_name_ok.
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

    // Empty alternatives are allowed, so "a|" and "|" pass, because alternative_ok accepts zero
    // terms.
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
        // Stops at '|' or ')' and leaves them for disjunction_ok or group_ok to consume.
        while (!at_end() && peek() != '|' && peek() != ')') {
            bool quantifiable = false;
            if (!term_ok(quantifiable))
                return false;
            if (!quantifier_ok(quantifiable))
                return false;
        }
        return true;
    }

    // quantifiable is set by term_ok. Assertions (^, $, \b, \B) and lookarounds leave it false, so
    // "^*" fails.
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
        // At least one digit must come before any comma, so "{,3}" fails. A failure leaves m_index
        // at "{".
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
        // The unescaped characters '{', '}' and ']' cannot stand as literals under "u" and "v", so
        // they fail here rather than match themselves.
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
            // Advances by the full length decode_at reports, so a quantifier that follows applies
            // to the whole code point.
            m_index += unicode::decode_at(m_source, m_index).length;
            quantifiable = true;
            return true;
        }
    }

    bool group_ok(bool& quantifiable)
    {
        ++m_index;
        auto kind = GroupKind::Plain;
        // Any "(?" form other than ':', '=', '!', "<=", "<!" or "<name>" is refused.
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
        // The body is a nested disjunction. It must stop at this group's own ')', not at the end
        // of the source.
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
        // \b and \B are assertions, so quantifiable stays false for them.
        if (c == 'b' || c == 'B') {
            ++m_index;
            return true;
        }
        quantifiable = true;
        // Leading zero excluded: "\0" goes to character_escape as NUL. The number is capped at
        // 100000, so long digit runs cannot overflow, and it must not exceed the group count. With
        // one group, "\1" passes and "\2" fails.
        if (is_ascii_digit(c) && c != '0') {
            std::size_t number = 0;
            while (is_ascii_digit(peek())) {
                number = std::min<std::size_t>(number * 10 + static_cast<std::size_t>(peek() - '0'), 100000);
                ++m_index;
            }
            return number <= m_capture_count;
        }
        // The name inside "\k<...>" must equal a collected name exactly. "\k" without '<' fails.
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
        // Class escapes are tried before character escapes. None means the letter was neither, so
        // the next form is tried.
        if (auto escape = character_class_escape(); escape != ClassEscape::None)
            return escape == ClassEscape::Valid;
        return character_escape().has_value();
    }

    // Invalid differs from None: the escape began as \p or \P but is malformed, and no other
    // reading may be tried.
    enum class ClassEscape : std::uint8_t {
        None,
        Valid,
        Invalid,
    };

    // CharacterClassEscape (\d \D \s \S \w \W \p{...} \P{...}); m_index is after
    // the "\". Property names are checked where they are translated, against the
    // Unicode tables; here only their form.
    ClassEscape character_class_escape()
    {
        // Accepts \p{L} and \p{Script=Latin}. It refuses "\p" with no brace, "\p{}" (i did not
        // move) and "\p{a=b=c}" (two '=').
        char c = peek();
        if (c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W') {
            ++m_index;
            return ClassEscape::Valid;
        }
        if (c != 'p' && c != 'P')
            return ClassEscape::None;
        ++m_index;
        if (peek() != '{')
            return ClassEscape::Invalid;
        std::size_t i = m_index + 1;
        std::size_t equals = 0;
        while (i < m_source.size()
            && (is_ascii_alpha(m_source[i]) || is_ascii_digit(m_source[i]) || m_source[i] == '_'
                || m_source[i] == '=')) {
            equals += m_source[i] == '=';
            ++i;
        }
        if (i == m_index + 1 || i >= m_source.size() || m_source[i] != '}' || equals > 1)
            return ClassEscape::Invalid;
        m_index = i + 1;
        return ClassEscape::Valid;
    }

    // CharacterEscape under the "u" and "v" flags; m_index is after the "\". The
    // code point it stands for, or std::nullopt when it is not one.
    std::optional<char32_t> character_escape()
    {
        char c = peek();
        // The cursor moves before the switch, so it has passed the escape letter even on failure.
        ++m_index;
        switch (c) {
        case 'f':
            return 0x0C;
        case 'n':
            return 0x0A;
        case 'r':
            return 0x0D;
        case 't':
            return 0x09;
        case 'v':
            return 0x0B;
        case 'c': {
            char letter = peek();
            if (!is_ascii_alpha(letter))
                return std::nullopt;
            ++m_index;
            // The letter's code modulo 32 gives the control character, so 'J' (74) and 'j' (106)
            // both give 10.
            return static_cast<char32_t>(letter % 32);
        }
        case '0':
            // "\0" followed by a digit would read as a legacy octal escape, which "u" refuses.
            if (is_ascii_digit(peek()))
                return std::nullopt;
            return 0;
        case 'x': {
            auto value = hex_digits(2);
            return value;
        }
        case 'u': {
            if (peek() == '{') {
                std::size_t i = m_index + 1;
                char32_t value = 0;
                while (i < m_source.size() && is_ascii_hex_digit(m_source[i])) {
                    // Capping at 0x110000 keeps long digit runs from wrapping, so the 0x10FFFF
                    // check below still catches them.
                    value = std::min<char32_t>(value * 16 + hex_value(m_source[i]), 0x110000);
                    ++i;
                }
                if (i == m_index + 1 || i >= m_source.size() || m_source[i] != '}' || value > 0x10FFFF)
                    return std::nullopt;
                m_index = i + 1;
                return value;
            }
            auto value = hex_digits(4);
            // A lead surrogate escape followed by a trail surrogate escape is one
            // code point.
            if (value && *value >= 0xD800 && *value <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
                auto saved = m_index;
                m_index += 2;
                auto trail = hex_digits(4);
                if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF)
                    return 0x10000 + ((*value - 0xD800) << 10) + (*trail - 0xDC00);
                m_index = saved;
            }
            return value;
        }
        default:
            // IdentityEscape: a syntax character or "/".
            if (c != '\0' && is_syntax_character(c))
                return static_cast<char32_t>(static_cast<unsigned char>(c));
            return std::nullopt;
        }
    }

    // Needs exactly count hex digits. "\x4" fails, and "\x41" yields 0x41.
    std::optional<char32_t> hex_digits(int count)
    {
        char32_t value = 0;
        for (int k = 0; k < count; ++k) {
            if (!is_ascii_hex_digit(peek()))
                return std::nullopt;
            value = value * 16 + hex_value(peek());
            ++m_index;
        }
        return value;
    }

    // Character keeps its code point so that a range can compare its ends. Set stands for a nested
    // class, a class escape or a completed range.
    struct Operand {
        enum class Kind : std::uint8_t {
            Invalid,
            Character,
            Set,
        } kind;
        char32_t code_point = 0;
    };

    // ClassSetOperand (or the ClassSetCharacter that may start a range); m_index is
    // at it.
    Operand class_set_operand()
    {
        using Kind = Operand::Kind;
        char c = peek();
        // at_end comes after peek, but peek is already safe at the end.
        if (at_end())
            return { Kind::Invalid };
        if (c == '[')
            return { class_ok() ? Kind::Set : Kind::Invalid };
        if (c == '\\') {
            ++m_index;
            char escaped = peek();
            if (escaped == 'q' && peek(1) == '{') {
                // ClassStringDisjunction matches strings, which PCRE2 classes cannot.
                m_unsupported = "\\q{...} string alternatives are not supported";
                return { Kind::Invalid };
            }
            if (auto escape = character_class_escape(); escape != ClassEscape::None)
                return { escape == ClassEscape::Valid ? Kind::Set : Kind::Invalid };
            // Inside a class, "\b" is backspace (0x08), not a word boundary.
            if (escaped == 'b') {
                ++m_index;
                return { Kind::Character, 0x08 };
            }
            // "v" allows escaping reserved punctuators, such as "\&" and "\-", as themselves.
            if (escaped != '\0' && is_class_set_reserved_punctuator(escaped)) {
                ++m_index;
                return { Kind::Character, static_cast<char32_t>(escaped) };
            }
            auto value = character_escape();
            if (!value)
                return { Kind::Invalid };
            return { Kind::Character, *value };
        }
        // A ClassSetCharacter: not a ClassSetSyntaxCharacter, and not the start of a
        // ClassSetReservedDoublePunctuator.
        if (is_class_set_reserved_double_punctuator(m_source.substr(m_index, 2)))
            return { Kind::Invalid };
        if (std::string_view("()[]{}/-|").find(c) != std::string_view::npos)
            return { Kind::Invalid };
        auto decoded = unicode::decode_at(m_source, m_index);
        m_index += decoded.length;
        return { Kind::Character, decoded.code_point };
    }

    // A "v" class (ClassSetExpression), possibly nested; m_index is at "[". One of a
    // union of characters, ranges and operands; operands joined by "&&"; or
    // operands joined by "--". The operators do not mix, take no range as an
    // operand, and need an operand on each side.
    bool class_ok()
    {
        using Kind = Operand::Kind;
        // An optional '^' negates. "[]" and "[^]" are both accepted as empty classes.
        ++m_index;
        if (peek() == '^')
            ++m_index;
        if (at_end())
            return false;
        if (peek() == ']') {
            ++m_index;
            return true;
        }
        auto operand = class_set_operand();
        if (operand.kind == Kind::Invalid)
            return false;
        // The text after the first operand fixes the mode for the whole class. "[\w--a]" passes.
        // "[a&&b--c]" fails because the loop keeps only "&&", and '-' is not ']'.
        auto operator_text = m_source.substr(m_index, 2);
        if (operator_text == "&&" || operator_text == "--") {
            while (m_source.substr(m_index, 2) == operator_text) {
                m_index += 2;
                // Refuses "&&&", where the third '&' would be left ambiguous.
                if (operator_text == "&&" && peek() == '&')
                    return false;
                // An operand is required after each operator, so "[a&&]" fails when ']' reaches
                // class_set_operand.
                if (class_set_operand().kind == Kind::Invalid)
                    return false;
            }
            if (peek() != ']')
                return false;
            ++m_index;
            return true;
        }
        // ClassUnion.
        while (true) {
            // A range end must be a Character, so "[\d-z]" fails and "[z-a]" fails. "[a-z]"
            // passes. The range then becomes a Set, so "[a-b-c]" fails at the second '-'.
            if (peek() == '-') {
                // ClassSetRange: two characters, in order.
                ++m_index;
                if (operand.kind != Kind::Character)
                    return false;
                auto last = class_set_operand();
                if (last.kind != Kind::Character || last.code_point < operand.code_point)
                    return false;
                operand = { Kind::Set };
            }
            if (at_end())
                return false;
            if (peek() == ']') {
                ++m_index;
                return true;
            }
            operand = class_set_operand();
            if (operand.kind == Kind::Invalid)
                return false;
        }
    }

    std::string_view m_source;
    // The one cursor shared by every parsing method. Each method starts where the previous one
    // stopped.
    std::size_t m_index = 0;
    // Filled by collect_groups. atom_escape_ok reads it to bound decimal back references.
    std::size_t m_capture_count = 0;
    std::set<std::string> m_names;
    // What made the source fail when ECMAScript accepts it and PCRE2 cannot run it.
    std::string m_unsupported;
};

} // namespace

// Each call builds a fresh Validator, so counts and names from one source never reach another.
Result<void> check_ecmascript_pattern(std::string_view source) { return Validator(source).run(); }

} // namespace platform::url::pattern
