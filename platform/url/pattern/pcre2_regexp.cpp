#include "platform/url/pattern/regexp.h"
#include "platform/url/unicode.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>

namespace platform::url::pattern {

namespace {

// Limits that keep a pathological expression from running away: a match that hits
// them counts as no match.
constexpr std::uint32_t MATCH_LIMIT = 1'000'000;
constexpr std::uint32_t DEPTH_LIMIT = 10'000;

struct MatchContextDeleter {
    void operator()(pcre2_match_context* context) const noexcept { pcre2_match_context_free(context); }
};

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }
};

const pcre2_match_context* match_context()
{
    static const std::unique_ptr<pcre2_match_context, MatchContextDeleter> context = [] {
        std::unique_ptr<pcre2_match_context, MatchContextDeleter> created(pcre2_match_context_create(nullptr));
        pcre2_set_match_limit(created.get(), MATCH_LIMIT);
        pcre2_set_depth_limit(created.get(), DEPTH_LIMIT);
        return created;
    }();
    return context.get();
}

// One match data block per thread, grown to the largest number of captures seen, so
// that matching allocates nothing once it has grown.
pcre2_match_data* match_data(std::size_t capture_count)
{
    thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data;
    thread_local std::size_t pairs = 0;
    if (!data || pairs < capture_count + 1) {
        pairs = std::max<std::size_t>(capture_count + 1, 16);
        data.reset(pcre2_match_data_create(static_cast<std::uint32_t>(pairs), nullptr));
    }
    return data.get();
}

std::string error_message(int code)
{
    PCRE2_UCHAR buffer[256];
    int length = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (length < 0)
        return "error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// "\uD83D\uDE00" is one code point in ECMAScript's "u" and "v" modes; PCRE2 takes
// each escape alone and refuses surrogates, so a pair becomes "\u{1F600}".
std::string join_surrogate_escapes(std::string_view source)
{
    std::string output;
    output.reserve(source.size());
    auto hex4 = [&](std::size_t at) -> int {
        if (at + 6 > source.size() || source[at] != '\\' || source[at + 1] != 'u')
            return -1;
        int value = 0;
        for (std::size_t k = at + 2; k < at + 6; ++k) {
            char c = source[k];
            int digit = c >= '0' && c <= '9'             ? c - '0'
                : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                         : -1;
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        return value;
    };
    for (std::size_t i = 0; i < source.size();) {
        if (source[i] != '\\') {
            output.push_back(source[i++]);
            continue;
        }
        int lead = hex4(i);
        int trail = lead >= 0xD800 && lead <= 0xDBFF ? hex4(i + 6) : -1;
        if (trail >= 0xDC00 && trail <= 0xDFFF) {
            char joined[16];
            int length
                = std::snprintf(joined, sizeof joined, "\\u{%X}", 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00));
            output.append(joined, static_cast<std::size_t>(length));
            i += 12;
            continue;
        }
        output.append(source.substr(i, 2));
        i += 2;
    }
    return output;
}

constexpr std::size_t MAX_TRANSLATED_SIZE = 1 << 20;

// The last rewriting before PCRE2 sees a source. Each \p{...} and \P{...} becomes
// the code points it names, \s and \S ECMAScript's spaces, and under ignoreCase
// \w and \W its word characters: a class body inside a class, a class of its own
// outside one (and \b, \B lookarounds on those word characters). In a class, ".", ":" and "=" are escaped: PCRE2 reads
// "[.a.]",
// "[:a:]" and "[=a=]" as POSIX forms, where ECMAScript sees three characters. Runs
// after the set operations are translated, when classes no longer nest.
Result<std::string> translate_for_pcre2(std::string_view source, IgnoreCase ignore_case)
{
    std::string output;
    output.reserve(source.size());
    bool in_class = false;
    for (std::size_t i = 0; i < source.size();) {
        char c = source[i];
        if (c == '\\' && i + 2 < source.size() && (source[i + 1] == 'p' || source[i + 1] == 'P')
            && source[i + 2] == '{') {
            auto close = source.find('}', i + 3);
            if (close == std::string_view::npos)
                return Error("invalid regular expression");
            auto body = property_class_body(source.substr(i + 3, close - i - 3), source[i + 1] == 'P', ignore_case);
            if (!body)
                return body;
            output += in_class ? *body : "[" + *body + "]";
            // Each property is a long list of ranges; a source that names many is
            // refused before it costs much.
            if (output.size() > MAX_TRANSLATED_SIZE)
                return Error("invalid regular expression: too many Unicode properties");
            i = close + 1;
            continue;
        }
        // ECMAScript's \v is U+000B alone; PCRE2's is every vertical space.
        if (c == '\\' && i + 1 < source.size() && source[i + 1] == 'v') {
            output += "\\x0B";
            i += 2;
            continue;
        }
        char escaped = c == '\\' && i + 1 < source.size() ? source[i + 1] : '\0';
        if ((escaped == 'b' || escaped == 'B') && !in_class && ignore_case == IgnoreCase::Yes) {
            // The word boundary follows the word characters of ignoreCase.
            auto body = word_class_body(false, ignore_case);
            if (!body)
                return body;
            auto w = "[" + *body + "]";
            output += escaped == 'b' ? "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))"
                                     : "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
            i += 2;
            continue;
        }
        bool word = (escaped == 'w' || escaped == 'W') && ignore_case == IgnoreCase::Yes;
        if (escaped == 's' || escaped == 'S' || word) {
            auto body = word ? word_class_body(escaped == 'W', ignore_case) : white_space_class_body(escaped == 'S');
            if (!body)
                return body;
            output += in_class ? *body : "[" + *body + "]";
            if (output.size() > MAX_TRANSLATED_SIZE)
                return Error("invalid regular expression: too many Unicode properties");
            i += 2;
            continue;
        }
        if (c == '\\') {
            output.append(source.substr(i, 2));
            i += 2;
            continue;
        }
        if (c == '[' && !in_class)
            in_class = true;
        else if (c == ']' && in_class)
            in_class = false;
        else if (in_class && (c == '.' || c == ':' || c == '='))
            output.push_back('\\');
        output.push_back(c);
        ++i;
    }
    return output;
}

} // namespace

struct RegExp::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

Result<RegExp> RegExp::compile(std::string_view source, IgnoreCase ignore_case)
{
    if (auto valid = check_ecmascript_pattern(source); !valid)
        return std::move(valid).error();
    auto translated = translate_class_set_operations(join_surrogate_escapes(source));
    if (!translated)
        return std::move(translated).error();
    translated = translate_for_pcre2(*translated, ignore_case);
    if (!translated)
        return std::move(translated).error();
    struct CompileContextDeleter {
        void operator()(pcre2_compile_context* context) const noexcept { pcre2_compile_context_free(context); }
    };
    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(pcre2_compile_context_create(nullptr));
    // ECMAScript's \u escapes, and its "\u{...}" form under the "u" and "v" flags.
    pcre2_set_compile_extra_options(context.get(), PCRE2_EXTRA_ALT_BSUX);
    // ECMAScript: "$" matches only at the very end, "[]" matches nothing and "[^]"
    // anything, and a "." stops at line terminators.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
    // ECMAScript: a back reference to a group that took no part matches the empty
    // string.
    std::uint32_t options = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS
        | PCRE2_NEVER_BACKSLASH_C | PCRE2_MATCH_UNSET_BACKREF;
    if (ignore_case == IgnoreCase::Yes)
        options |= PCRE2_CASELESS;
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->data()), translated->size(), options,
        &error_code, &error_offset, context.get());
    if (!code) {
        // ECMAScript's look-behind takes any expression; PCRE2's wants each
        // alternative of a fixed length.
        if (error_code == PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH || error_code == PCRE2_ERROR_LOOKBEHIND_TOO_LONG
            || error_code == PCRE2_ERROR_LOOKBEHIND_TOO_COMPLICATED)
            return Error("invalid regular expression: look-behind of varying length is not supported");
        return Error("invalid regular expression: " + error_message(error_code));
    }
    auto owned = std::make_shared<Code>();
    owned->code = code;
    // JIT compilation is an optimisation: where it is unavailable the interpreter runs.
    (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    std::uint32_t capture_count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &capture_count);
    RegExp regexp;
    regexp.m_code = std::move(owned);
    regexp.m_capture_count = capture_count;
    return regexp;
}

bool RegExp::test(std::string_view input) const
{
    auto* data = match_data(m_capture_count);
    int rc = pcre2_match(m_code->code, reinterpret_cast<PCRE2_SPTR>(input.data()), input.size(), 0, 0, data,
        const_cast<pcre2_match_context*>(match_context()));
    return rc >= 0;
}

std::optional<std::vector<std::optional<std::string_view>>> RegExp::exec(std::string_view input) const
{
    auto* data = match_data(m_capture_count);
    int rc = pcre2_match(m_code->code, reinterpret_cast<PCRE2_SPTR>(input.data()), input.size(), 0, 0, data,
        const_cast<pcre2_match_context*>(match_context()));
    if (rc < 0)
        return std::nullopt;
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    std::vector<std::optional<std::string_view>> captures;
    captures.reserve(m_capture_count);
    for (std::size_t i = 1; i <= m_capture_count; ++i) {
        auto start = ovector[2 * i];
        auto end = ovector[2 * i + 1];
        if (i >= static_cast<std::size_t>(rc) || start == PCRE2_UNSET)
            captures.emplace_back(std::nullopt);
        else
            captures.emplace_back(input.substr(start, end - start));
    }
    return captures;
}

namespace {

// Class set operations of the "v" flag (ECMA-262, ClassSetExpression), rewritten as
// lookaheads: each operand becomes an expression that matches one code point.
class ClassTranslator {
public:
    explicit ClassTranslator(std::string_view source)
        : m_source(source)
    {
    }

    Result<std::string> run()
    {
        std::string output;
        while (m_index < m_source.size()) {
            char c = m_source[m_index];
            if (c == '\\') {
                output.append(m_source.substr(m_index, 2));
                m_index += 2;
                continue;
            }
            if (c != '[') {
                output.push_back(c);
                ++m_index;
                continue;
            }
            auto end = class_end(m_index);
            if (!end)
                return Error("invalid regular expression: unterminated character class");
            auto whole = m_source.substr(m_index, *end - m_index);
            if (!needs_translation(whole)) {
                output.append(whole);
                m_index = *end;
                continue;
            }
            auto translated = translate_class();
            if (!translated)
                return translated;
            output += *translated;
        }
        return output;
    }

private:
    // The index after the "]" that closes the class opened at start, counting nested
    // classes.
    std::optional<std::size_t> class_end(std::size_t start) const
    {
        int depth = 0;
        for (std::size_t i = start; i < m_source.size(); ++i) {
            char c = m_source[i];
            if (c == '\\') {
                ++i;
                continue;
            }
            if (c == '[')
                ++depth;
            else if (c == ']' && --depth == 0)
                return i + 1;
        }
        return std::nullopt;
    }

    static bool needs_translation(std::string_view whole)
    {
        for (std::size_t i = 1; i + 1 < whole.size(); ++i) {
            if (whole[i] == '\\') {
                ++i;
                continue;
            }
            if (whole[i] == '[' || whole.substr(i, 2) == "--" || whole.substr(i, 2) == "&&")
                return true;
        }
        return false;
    }

    // One operand at m_index: a nested class, an escape, or a single code point
    // (with a following "-x" range inside a union).
    Result<std::string> translate_operand()
    {
        if (m_source[m_index] == '[')
            return translate_class();
        std::size_t start = m_index;
        auto one = [&]() {
            if (m_source[m_index] == '\\') {
                std::size_t begin = m_index;
                m_index += 2;
                // \p{...}, \u{...}, \cX, \xHH and \uHHHH keep their argument.
                char escaped = m_source[begin + 1];
                if (m_index < m_source.size() && m_source[m_index] == '{') {
                    auto close = m_source.find('}', m_index);
                    m_index = close == std::string_view::npos ? m_source.size() : close + 1;
                } else if (escaped == 'c') {
                    m_index += 1;
                } else if (escaped == 'x') {
                    m_index += 2;
                } else if (escaped == 'u') {
                    m_index += 4;
                }
                m_index = std::min(m_index, m_source.size());
                return m_source.substr(begin, m_index - begin);
            }
            auto length = unicode::decode_at(m_source, m_index).length;
            m_index += length;
            return m_source.substr(m_index - length, length);
        };
        one();
        if (m_index + 1 < m_source.size() && m_source[m_index] == '-' && m_source[m_index + 1] != '-'
            && m_source[m_index + 1] != ']') {
            ++m_index;
            one();
        }
        // A "^" first would negate the class it is put in.
        auto text = m_source.substr(start, m_index - start);
        return (text.front() == '^' ? "[\\" : "[") + std::string(text) + "]";
    }

    // A class at m_index ("[" ... "]"), as an expression for one code point.
    Result<std::string> translate_class()
    {
        ++m_index;
        bool negated = m_index < m_source.size() && m_source[m_index] == '^';
        if (negated)
            ++m_index;
        std::vector<std::string> operands;
        enum class Operator { Union, Intersection, Subtraction } op = Operator::Union;
        while (true) {
            if (m_index >= m_source.size())
                return Error("invalid regular expression: unterminated character class");
            if (m_source[m_index] == ']') {
                ++m_index;
                break;
            }
            auto two = m_source.substr(m_index, 2);
            if (two == "&&" || two == "--") {
                auto this_op = two == "&&" ? Operator::Intersection : Operator::Subtraction;
                if (operands.empty() || (op != Operator::Union && op != this_op)
                    || (op == Operator::Union && operands.size() > 1))
                    return Error("invalid regular expression: invalid set operation in character class");
                op = this_op;
                m_index += 2;
                continue;
            }
            auto operand = translate_operand();
            if (!operand)
                return operand;
            operands.push_back(std::move(*operand));
        }
        std::string expression;
        if (operands.empty()) {
            expression = "[]";
        } else if (op == Operator::Union) {
            expression = "(?:";
            for (std::size_t i = 0; i < operands.size(); ++i) {
                if (i)
                    expression.push_back('|');
                expression += operands[i];
            }
            expression.push_back(')');
        } else {
            expression = "(?:";
            for (std::size_t i = 1; i < operands.size(); ++i)
                expression += (op == Operator::Intersection ? "(?=" : "(?!") + operands[i] + ")";
            expression += operands[0] + ")";
        }
        if (negated)
            return "(?:(?!" + expression + ")[^])";
        return expression;
    }

    std::string_view m_source;
    std::size_t m_index = 0;
};

} // namespace

Result<std::string> translate_class_set_operations(std::string_view source)
{
    if (source.find('[') == std::string_view::npos)
        return std::string(source);
    return ClassTranslator(source).run();
}

} // namespace platform::url::pattern
