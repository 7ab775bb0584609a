#include "platform/url/pattern/pattern_parser.h"

#include "platform/url/pattern/tokenizer.h"
#include "platform/url/unicode.h"

#include <optional>

namespace platform::url::pattern {

Options default_options()
{
    // The default options is an options struct with delimiter code point set to the
    // empty string and prefix code point set to the empty string.
    return {};
}

Options hostname_options()
{
    // The hostname options is an options struct with delimiter code point set to
    // "." and prefix code point set to the empty string.
    return { ".", "", false };
}

Options pathname_options()
{
    // The pathname options is an options struct with delimiter code point set to "/"
    // and prefix code point set to "/".
    return { "/", "/", false };
}

std::string escape_a_pattern_string(std::string_view input)
{
    // 1. Assert: input is an ASCII string.
    // 2. Let result be the empty string.
    std::string result;
    // 3-4. For each code point of input: if it is one of U+002B (+), U+002A (*),
    //      U+003F (?), U+003A (:), U+007B ({), U+007D (}), U+0028 ((), U+0029 ()), or
    //      U+005C (\), append U+005C (\) to the end of result; append it to result.
    for (char c : input) {
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos)
            result.push_back('\\');
        result.push_back(c);
    }
    // 5. Return result.
    return result;
}

std::string escape_a_regexp_string(std::string_view input)
{
    // 1. Assert: input is an ASCII string.
    // 2. Let result be the empty string.
    std::string result;
    // 3-4. For each code point of input: if it is one of U+002E (.), U+002B (+),
    //      U+002A (*), U+003F (?), U+005E (^), U+0024 ($), U+007B ({), U+007D (}),
    //      U+0028 ((), U+0029 ()), U+005B ([), U+005D (]), U+007C (|), U+002F (/), or
    //      U+005C (\), append "\" to the end of result; append it to result.
    for (char c : input) {
        if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos)
            result.push_back('\\');
        result.push_back(c);
    }
    // 5. Return result.
    return result;
}

namespace {

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string generate_a_segment_wildcard_regexp(const Options& options)
{
    // 1. Let result be "[^".
    // 2. Append the result of running escape a regexp string given options's
    //    delimiter code point to the end of result.
    // 3. Append "]+?" to the end of result.
    return "[^" + escape_a_regexp_string(options.delimiter_code_point) + "]+?";
}

// https://urlpattern.spec.whatwg.org/#convert-a-modifier-to-a-string
std::string_view convert_a_modifier_to_a_string(PartModifier modifier)
{
    switch (modifier) {
    case PartModifier::ZeroOrMore:
        return "*";
    case PartModifier::Optional:
        return "?";
    case PartModifier::OneOrMore:
        return "+";
    case PartModifier::None:
        break;
    }
    return "";
}

// https://urlpattern.spec.whatwg.org/#pattern-parser
class PatternParser {
public:
    PatternParser(EncodingCallback encoding_callback, std::string segment_wildcard_regexp)
        : m_encoding_callback(encoding_callback)
        , m_segment_wildcard_regexp(std::move(segment_wildcard_regexp))
    {
    }

    Result<std::vector<Part>> run(std::string_view input, const Options&);

private:
    // https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
    const Token* try_to_consume_a_token(TokenType type)
    {
        // 1. Assert: parser's index is less than parser's token list size.
        // 2. Let next token be parser's token list[parser's index].
        const Token& next_token = m_token_list[m_index];
        // 3. If next token's type is not type return null.
        if (next_token.type != type)
            return nullptr;
        // 4. Increment parser's index by 1.
        ++m_index;
        // 5. Return next token.
        return &next_token;
    }

    // https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
    const Token* try_to_consume_a_modifier_token()
    {
        // 1. Let token be the result of running try to consume a token given parser
        //    and "other-modifier".
        // 2. If token is not null, then return token.
        if (auto* token = try_to_consume_a_token(TokenType::OtherModifier))
            return token;
        // 3. Set token to the result of running try to consume a token given parser
        //    and "asterisk".
        // 4. Return token.
        return try_to_consume_a_token(TokenType::Asterisk);
    }

    // https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
    const Token* try_to_consume_a_regexp_or_wildcard_token(const Token* name_token)
    {
        // 1. Let token be the result of running try to consume a token given parser
        //    and "regexp".
        auto* token = try_to_consume_a_token(TokenType::Regexp);
        // 2. If name token is null and token is null, then set token to the result of
        //    running try to consume a token given parser and "asterisk".
        if (!name_token && !token)
            token = try_to_consume_a_token(TokenType::Asterisk);
        // 3. Return token.
        return token;
    }

    // https://urlpattern.spec.whatwg.org/#consume-a-required-token
    Result<const Token*> consume_a_required_token(TokenType type)
    {
        // 1. Let result be the result of running try to consume a token given parser
        //    and type.
        // 2. If result is null, then throw a TypeError.
        auto* result = try_to_consume_a_token(type);
        if (!result)
            return Error("invalid pattern");
        // 3. Return result.
        return result;
    }

    // https://urlpattern.spec.whatwg.org/#consume-text
    std::string consume_text()
    {
        // 1. Let result be the empty string.
        std::string result;
        // 2. While true:
        while (true) {
            // 2.1. Let token be the result of running try to consume a token given
            //      parser and "char".
            auto* token = try_to_consume_a_token(TokenType::Char);
            // 2.2. If token is null, then set token to the result of running try to
            //      consume a token given parser and "escaped-char".
            if (!token)
                token = try_to_consume_a_token(TokenType::EscapedChar);
            // 2.3. If token is null, then break.
            if (!token)
                break;
            // 2.4. Append token's value to the end of result.
            result += token->value;
        }
        // 3. Return result.
        return result;
    }

    // https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
    Result<void> maybe_add_a_part_from_the_pending_fixed_value()
    {
        // 1. If parser's pending fixed value is the empty string, then return.
        if (m_pending_fixed_value.empty())
            return {};
        // 2. Let encoded value be the result of running parser's encoding callback
        //    given parser's pending fixed value.
        auto encoded_value = m_encoding_callback(m_pending_fixed_value);
        if (!encoded_value)
            return std::move(encoded_value).error();
        // 3. Set parser's pending fixed value to the empty string.
        m_pending_fixed_value.clear();
        // 4. Let part be a new part whose type is "fixed-text", value is encoded value,
        //    and modifier is "none".
        // 5. Append part to parser's part list.
        m_part_list.push_back({ PartType::FixedText, std::move(*encoded_value), PartModifier::None, {}, {}, {} });
        return {};
    }

    // https://urlpattern.spec.whatwg.org/#is-a-duplicate-name
    bool is_a_duplicate_name(std::string_view name) const
    {
        // 1. For each part of parser's part list: if part's name is name, then return true.
        for (const auto& part : m_part_list) {
            if (part.name == name)
                return true;
        }
        // 2. Return false.
        return false;
    }

    Result<void> add_a_part(std::string_view prefix, const Token* name_token, const Token* regexp_or_wildcard_token,
        std::string_view suffix, const Token* modifier_token);

    std::vector<Token> m_token_list;
    EncodingCallback m_encoding_callback;
    std::string m_segment_wildcard_regexp;
    std::vector<Part> m_part_list;
    std::string m_pending_fixed_value;
    std::size_t m_index = 0;
    std::size_t m_next_numeric_name = 0;
};

// https://urlpattern.spec.whatwg.org/#add-a-part
Result<void> PatternParser::add_a_part(std::string_view prefix, const Token* name_token,
    const Token* regexp_or_wildcard_token, std::string_view suffix, const Token* modifier_token)
{
    // 1. Let modifier be "none".
    auto modifier = PartModifier::None;
    // 2. If modifier token is not null: "?" gives "optional", "*" gives "zero-or-more",
    //    "+" gives "one-or-more".
    if (modifier_token) {
        if (modifier_token->value == "?")
            modifier = PartModifier::Optional;
        else if (modifier_token->value == "*")
            modifier = PartModifier::ZeroOrMore;
        else if (modifier_token->value == "+")
            modifier = PartModifier::OneOrMore;
    }
    // 3. If name token is null and regexp or wildcard token is null and modifier is
    //    "none": append prefix to the end of parser's pending fixed value; return.
    if (!name_token && !regexp_or_wildcard_token && modifier == PartModifier::None) {
        m_pending_fixed_value += prefix;
        return {};
    }
    // 4. Run maybe add a part from the pending fixed value given parser.
    if (auto result = maybe_add_a_part_from_the_pending_fixed_value(); !result)
        return result;
    // 5. If name token is null and regexp or wildcard token is null:
    if (!name_token && !regexp_or_wildcard_token) {
        // 5.1. Assert: suffix is the empty string.
        // 5.2. If prefix is the empty string, then return.
        if (prefix.empty())
            return {};
        // 5.3. Let encoded value be the result of running parser's encoding callback
        //      given prefix.
        auto encoded_value = m_encoding_callback(prefix);
        if (!encoded_value)
            return std::move(encoded_value).error();
        // 5.4. Let part be a new part whose type is "fixed-text", value is encoded
        //      value, and modifier is modifier.
        // 5.5. Append part to parser's part list.
        m_part_list.push_back({ PartType::FixedText, std::move(*encoded_value), modifier, {}, {}, {} });
        // 5.6. Return.
        return {};
    }
    // 6. Let regexp value be the empty string.
    std::string regexp_value;
    // 7. If regexp or wildcard token is null, then set regexp value to parser's segment
    //    wildcard regexp.
    if (!regexp_or_wildcard_token)
        regexp_value = m_segment_wildcard_regexp;
    // 8. Otherwise if regexp or wildcard token's type is "asterisk", then set regexp
    //    value to the full wildcard regexp value.
    else if (regexp_or_wildcard_token->type == TokenType::Asterisk)
        regexp_value = FULL_WILDCARD_REGEXP_VALUE;
    // 9. Otherwise set regexp value to regexp or wildcard token's value.
    else
        regexp_value = regexp_or_wildcard_token->value;
    // 10. Let type be "regexp".
    auto type = PartType::Regexp;
    // 11. If regexp value is parser's segment wildcard regexp: set type to
    //     "segment-wildcard"; set regexp value to the empty string.
    if (regexp_value == m_segment_wildcard_regexp) {
        type = PartType::SegmentWildcard;
        regexp_value.clear();
    }
    // 12. Otherwise if regexp value is the full wildcard regexp value: set type to
    //     "full-wildcard"; set regexp value to the empty string.
    else if (regexp_value == FULL_WILDCARD_REGEXP_VALUE) {
        type = PartType::FullWildcard;
        regexp_value.clear();
    }
    // 13. Let name be the empty string.
    std::string name;
    // 14. If name token is not null, then set name to name token's value.
    if (name_token) {
        name = name_token->value;
    }
    // 15. Otherwise if regexp or wildcard token is not null: set name to parser's next
    //     numeric name, serialized; increment parser's next numeric name by 1.
    else if (regexp_or_wildcard_token) {
        name = std::to_string(m_next_numeric_name);
        ++m_next_numeric_name;
    }
    // 16. If the result of running is a duplicate name given parser and name is true,
    //     then throw a TypeError.
    if (is_a_duplicate_name(name))
        return Error("invalid pattern: duplicate name");
    // 17. Let encoded prefix be the result of running parser's encoding callback given prefix.
    auto encoded_prefix = m_encoding_callback(prefix);
    if (!encoded_prefix)
        return std::move(encoded_prefix).error();
    // 18. Let encoded suffix be the result of running parser's encoding callback given suffix.
    auto encoded_suffix = m_encoding_callback(suffix);
    if (!encoded_suffix)
        return std::move(encoded_suffix).error();
    // 19. Let part be a new part whose type is type, value is regexp value, modifier is
    //     modifier, name is name, prefix is encoded prefix, and suffix is encoded suffix.
    // 20. Append part to parser's part list.
    m_part_list.push_back({ type, std::move(regexp_value), modifier, std::move(name), std::move(*encoded_prefix),
        std::move(*encoded_suffix) });
    return {};
}

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
Result<std::vector<Part>> PatternParser::run(std::string_view input, const Options& options)
{
    // 2. Set parser's token list to the result of running tokenize given input and "strict".
    auto tokens = tokenize(input, TokenizePolicy::Strict);
    if (!tokens)
        return std::move(tokens).error();
    m_token_list = std::move(*tokens);

    // 3. While parser's index is less than parser's token list's size:
    while (m_index < m_token_list.size()) {
        // 3.1. Let char token be the result of running try to consume a token given
        //      parser and "char".
        auto* char_token = try_to_consume_a_token(TokenType::Char);
        // 3.2. Let name token be the result of running try to consume a token given
        //      parser and "name".
        auto* name_token = try_to_consume_a_token(TokenType::Name);
        // 3.3. Let regexp or wildcard token be the result of running try to consume a
        //      regexp or wildcard token given parser and name token.
        auto* regexp_or_wildcard_token = try_to_consume_a_regexp_or_wildcard_token(name_token);
        // 3.4. If name token is not null or regexp or wildcard token is not null:
        if (name_token || regexp_or_wildcard_token) {
            // 3.4.1. Let prefix be the empty string.
            std::string prefix;
            // 3.4.2. If char token is not null then set prefix to char token's value.
            if (char_token)
                prefix = char_token->value;
            // 3.4.3. If prefix is not the empty string and not options's prefix code
            //        point: append prefix to the end of parser's pending fixed value; set
            //        prefix to the empty string.
            if (!prefix.empty() && prefix != options.prefix_code_point) {
                m_pending_fixed_value += prefix;
                prefix.clear();
            }
            // 3.4.4. Run maybe add a part from the pending fixed value given parser.
            if (auto result = maybe_add_a_part_from_the_pending_fixed_value(); !result)
                return std::move(result).error();
            // 3.4.5. Let modifier token be the result of running try to consume a
            //        modifier token given parser.
            auto* modifier_token = try_to_consume_a_modifier_token();
            // 3.4.6. Run add a part given parser, prefix, name token, regexp or wildcard
            //        token, the empty string, and modifier token.
            if (auto result = add_a_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token); !result)
                return std::move(result).error();
            // 3.4.7. Continue.
            continue;
        }
        // 3.5. Let fixed token be char token.
        auto* fixed_token = char_token;
        // 3.6. If fixed token is null, then set fixed token to the result of running try
        //      to consume a token given parser and "escaped-char".
        if (!fixed_token)
            fixed_token = try_to_consume_a_token(TokenType::EscapedChar);
        // 3.7. If fixed token is not null: append fixed token's value to parser's
        //      pending fixed value; continue.
        if (fixed_token) {
            m_pending_fixed_value += fixed_token->value;
            continue;
        }
        // 3.8. Let open token be the result of running try to consume a token given
        //      parser and "open".
        auto* open_token = try_to_consume_a_token(TokenType::Open);
        // 3.9. If open token is not null:
        if (open_token) {
            // 3.9.1. Let prefix be the result of running consume text given parser.
            auto prefix = consume_text();
            // 3.9.2. Set name token to the result of running try to consume a token
            //        given parser and "name".
            name_token = try_to_consume_a_token(TokenType::Name);
            // 3.9.3. Set regexp or wildcard token to the result of running try to
            //        consume a regexp or wildcard token given parser and name token.
            regexp_or_wildcard_token = try_to_consume_a_regexp_or_wildcard_token(name_token);
            // 3.9.4. Let suffix be the result of running consume text given parser.
            auto suffix = consume_text();
            // 3.9.5. Run consume a required token given parser and "close".
            if (auto result = consume_a_required_token(TokenType::Close); !result)
                return std::move(result).error();
            // 3.9.6. Set modifier token to the result of running try to consume a
            //        modifier token given parser.
            auto* modifier_token = try_to_consume_a_modifier_token();
            // 3.9.7. Run add a part given parser, prefix, name token, regexp or wildcard
            //        token, suffix, and modifier token.
            if (auto result = add_a_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token); !result)
                return std::move(result).error();
            // 3.9.8. Continue.
            continue;
        }
        // 3.10. Run maybe add a part from the pending fixed value given parser.
        if (auto result = maybe_add_a_part_from_the_pending_fixed_value(); !result)
            return std::move(result).error();
        // 3.11. Run consume a required token given parser and "end".
        if (auto result = consume_a_required_token(TokenType::End); !result)
            return std::move(result).error();
    }
    // 4. Return parser's part list.
    return std::move(m_part_list);
}

} // namespace

Result<std::vector<Part>> parse_a_pattern_string(
    std::string_view input, const Options& options, EncodingCallback encoding_callback)
{
    // 1. Let parser be a new pattern parser whose encoding callback is encoding
    //    callback and segment wildcard regexp is the result of running generate a
    //    segment wildcard regexp given options.
    PatternParser parser(encoding_callback, generate_a_segment_wildcard_regexp(options));
    return parser.run(input, options);
}

RegularExpressionAndNameList generate_a_regular_expression_and_name_list(
    const std::vector<Part>& part_list, const Options& options)
{
    // 1. Let result be "^".
    std::string result = "^";
    // 2. Let name list be a new list.
    std::vector<std::string> name_list;
    // 3. For each part of part list:
    for (const auto& part : part_list) {
        auto modifier = convert_a_modifier_to_a_string(part.modifier);
        // 3.1. If part's type is "fixed-text":
        if (part.type == PartType::FixedText) {
            // 3.1.1. If part's modifier is "none", then append the result of running
            //        escape a regexp string given part's value to the end of result.
            if (part.modifier == PartModifier::None) {
                result += escape_a_regexp_string(part.value);
            }
            // 3.1.2. Otherwise: append "(?:", the escaped value, ")" and the modifier.
            else {
                result += "(?:";
                result += escape_a_regexp_string(part.value);
                result += ")";
                result += modifier;
            }
            // 3.1.3. Continue.
            continue;
        }
        // 3.2. Assert: part's name is not the empty string.
        // 3.3. Append part's name to name list.
        name_list.push_back(part.name);
        // 3.4. Let regexp value be part's value.
        std::string regexp_value = part.value;
        // 3.5. If part's type is "segment-wildcard", then set regexp value to the result
        //      of running generate a segment wildcard regexp given options.
        if (part.type == PartType::SegmentWildcard)
            regexp_value = generate_a_segment_wildcard_regexp(options);
        // 3.6. Otherwise if part's type is "full-wildcard", then set regexp value to
        //      full wildcard regexp value.
        else if (part.type == PartType::FullWildcard)
            regexp_value = FULL_WILDCARD_REGEXP_VALUE;
        // 3.7. If part's prefix is the empty string and part's suffix is the empty string:
        if (part.prefix.empty() && part.suffix.empty()) {
            // 3.7.1. If part's modifier is "none" or "optional": append "(", regexp
            //        value, ")" and the modifier.
            if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
                result += "(" + regexp_value + ")";
                result += modifier;
            }
            // 3.7.2. Otherwise: append "((?:", regexp value, ")", the modifier and ")".
            else {
                result += "((?:" + regexp_value + ")";
                result += modifier;
                result += ")";
            }
            // 3.7.3. Continue.
            continue;
        }
        // 3.8. If part's modifier is "none" or "optional": append "(?:", the escaped
        //      prefix, "(", regexp value, ")", the escaped suffix, ")" and the modifier;
        //      continue.
        if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
            result += "(?:" + escape_a_regexp_string(part.prefix) + "(" + regexp_value + ")"
                + escape_a_regexp_string(part.suffix) + ")";
            result += modifier;
            continue;
        }
        // 3.9. Assert: part's modifier is "zero-or-more" or "one-or-more".
        // 3.10. Assert: part's prefix is not the empty string or part's suffix is not
        //       the empty string.
        // 3.11. Append "(?:", the escaped prefix, "((?:", regexp value, ")(?:", the
        //       escaped suffix, the escaped prefix, "(?:", regexp value, "))*)", the
        //       escaped suffix and ")".
        auto escaped_prefix = escape_a_regexp_string(part.prefix);
        auto escaped_suffix = escape_a_regexp_string(part.suffix);
        result += "(?:" + escaped_prefix + "((?:" + regexp_value + ")(?:" + escaped_suffix + escaped_prefix
            + "(?:" + regexp_value + "))*)" + escaped_suffix + ")";
        // 3.12. If part's modifier is "zero-or-more" then append "?" to the end of result.
        if (part.modifier == PartModifier::ZeroOrMore)
            result += "?";
    }
    // 4. Append "$" to the end of result.
    result += "$";
    // 5. Return (result, name list).
    return { std::move(result), std::move(name_list) };
}

namespace {

char32_t first_code_point(std::string_view s) { return s.empty() ? 0 : unicode::decode_at(s, 0).code_point; }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string generate_a_pattern_string(const std::vector<Part>& part_list, const Options& options)
{
    // 1. Let result be the empty string.
    std::string result;
    // 2. Let index list be the result of getting the indices for part list.
    // 3. For each index of index list:
    for (std::size_t index = 0; index < part_list.size(); ++index) {
        // 3.1. Let part be part list[index].
        const auto& part = part_list[index];
        // 3.2. Let previous part be part list[index - 1] if index is greater than 0,
        //      otherwise let it be null.
        const Part* previous_part = index > 0 ? &part_list[index - 1] : nullptr;
        // 3.3. Let next part be part list[index + 1] if index is less than index list's
        //      size - 1, otherwise let it be null.
        const Part* next_part = index + 1 < part_list.size() ? &part_list[index + 1] : nullptr;
        auto modifier = convert_a_modifier_to_a_string(part.modifier);
        // 3.4. If part's type is "fixed-text" then:
        if (part.type == PartType::FixedText) {
            // 3.4.1. If part's modifier is "none" then: append the result of running
            //        escape a pattern string given part's value; continue.
            if (part.modifier == PartModifier::None) {
                result += escape_a_pattern_string(part.value);
                continue;
            }
            // 3.4.2. Append "{", the escaped value, "}" and the modifier.
            result += "{" + escape_a_pattern_string(part.value) + "}";
            result += modifier;
            // 3.4.3. Continue.
            continue;
        }
        // 3.5. Let custom name be true if part's name[0] is not an ASCII digit;
        //      otherwise false.
        bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
        // 3.6. Let needs grouping be true if at least one of the following are true,
        //      otherwise let it be false: part's suffix is not the empty string; part's
        //      prefix is not the empty string and is not options's prefix code point.
        bool needs_grouping
            = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
        // 3.7. If all of the following are true: needs grouping is false; custom name
        //      is true; part's type is "segment-wildcard"; part's modifier is "none";
        //      next part is not null; next part's prefix is the empty string; next
        //      part's suffix is the empty string, then:
        if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard
            && part.modifier == PartModifier::None && next_part && next_part->prefix.empty()
            && next_part->suffix.empty()) {
            // 3.7.1. If next part's type is "fixed-text": set needs grouping to true if
            //        the result of running is a valid name code point given next part's
            //        value's first code point and the boolean false is true.
            if (next_part->type == PartType::FixedText) {
                if (!next_part->value.empty() && is_valid_name_code_point(first_code_point(next_part->value), false))
                    needs_grouping = true;
            }
            // 3.7.2. Otherwise: set needs grouping to true if next part's name[0] is an
            //        ASCII digit.
            else if (!next_part->name.empty() && is_ascii_digit(next_part->name[0])) {
                needs_grouping = true;
            }
        }
        // 3.8. If all of the following are true: needs grouping is false; part's prefix
        //      is the empty string; previous part is not null; previous part's type is
        //      "fixed-text"; previous part's value's last code point is options's prefix
        //      code point, then set needs grouping to true.
        if (!needs_grouping && part.prefix.empty() && previous_part && previous_part->type == PartType::FixedText
            && !previous_part->value.empty() && !options.prefix_code_point.empty()
            && std::string_view(previous_part->value).ends_with(options.prefix_code_point))
            needs_grouping = true;
        // 3.9. Assert: part's name is not the empty string or null.
        // 3.10. If needs grouping is true, then append "{" to the end of result.
        if (needs_grouping)
            result += "{";
        // 3.11. Append the result of running escape a pattern string given part's prefix.
        result += escape_a_pattern_string(part.prefix);
        // 3.12. If custom name is true: append ":" and part's name.
        if (custom_name)
            result += ":" + part.name;
        // 3.13. If part's type is "regexp" then: append "(", part's value and ")".
        if (part.type == PartType::Regexp) {
            result += "(" + part.value + ")";
        }
        // 3.14. Otherwise if part's type is "segment-wildcard" and custom name is false:
        //       append "(", the segment wildcard regexp given options, and ")".
        else if (part.type == PartType::SegmentWildcard && !custom_name) {
            result += "(" + generate_a_segment_wildcard_regexp(options) + ")";
        }
        // 3.15. Otherwise if part's type is "full-wildcard":
        else if (part.type == PartType::FullWildcard) {
            // 3.15.1. If custom name is false and one of the following is true: previous
            //         part is null; previous part's type is "fixed-text"; previous part's
            //         modifier is not "none"; needs grouping is true; part's prefix is not
            //         the empty string, then append "*" to the end of result.
            if (!custom_name
                && (!previous_part || previous_part->type == PartType::FixedText
                    || previous_part->modifier != PartModifier::None || needs_grouping || !part.prefix.empty()))
                result += "*";
            // 3.15.2. Otherwise: append "(", full wildcard regexp value, and ")".
            else
                result += "(" + std::string(FULL_WILDCARD_REGEXP_VALUE) + ")";
        }
        // 3.16. If all of the following are true: part's type is "segment-wildcard";
        //       custom name is true; part's suffix is not the empty string; the result of
        //       running is a valid name code point given part's suffix's first code point
        //       and the boolean false is true, then append U+005C (\) to the end of result.
        if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty()
            && is_valid_name_code_point(first_code_point(part.suffix), false))
            result += "\\";
        // 3.17. Append the result of running escape a pattern string given part's suffix.
        result += escape_a_pattern_string(part.suffix);
        // 3.18. If needs grouping is true, then append "}" to the end of result.
        if (needs_grouping)
            result += "}";
        // 3.19. Append the result of running convert a modifier to a string given
        //       part's modifier to the end of result.
        result += modifier;
    }
    // 4. Return result.
    return result;
}

} // namespace platform::url::pattern
