#include "platform/url/pattern/tokenizer.h"

#include "platform/url/pattern/regexp.h"
#include "platform/url/unicode.h"

namespace platform::url::pattern {

bool is_valid_name_code_point(char32_t code_point, bool first)
{
    // 1. If first is true return the result of checking if code point is contained in
    //    the IdentifierStart set of code points.
    // 2. Otherwise return the result of checking if code point is contained in the
    //    IdentifierPart set of code points.
    return is_identifier_code_point(code_point, first);
}

namespace {

// https://urlpattern.spec.whatwg.org/#tokenizer
class Tokenizer {
public:
    Tokenizer(std::string_view input, TokenizePolicy policy)
        : m_input(input)
        , m_policy(policy)
    {
    }

    Result<std::vector<Token>> run();

private:
    // https://urlpattern.spec.whatwg.org/#get-the-next-code-point
    void get_the_next_code_point()
    {
        // 1. Set tokenizer's code point to the Unicode code point in tokenizer's input
        //    at the position indicated by tokenizer's next index.
        auto decoded = unicode::decode_at(m_input, m_next_index);
        m_code_point = decoded.code_point;
        // 2. Increment tokenizer's next index by 1.
        m_next_index += decoded.length;
    }

    // https://urlpattern.spec.whatwg.org/#seek-and-get-the-next-code-point
    void seek_and_get_the_next_code_point(std::size_t index)
    {
        // 1. Set tokenizer's next index to index.
        m_next_index = index;
        // 2. Run get the next code point given tokenizer.
        get_the_next_code_point();
    }

    // https://urlpattern.spec.whatwg.org/#add-a-token
    void add_a_token(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length)
    {
        // 1. Let token be a new token.
        // 2. Set token's type to type.
        // 3. Set token's index to tokenizer's index.
        // 4. Set token's value to the code point substring from value position with
        //    length value length within tokenizer's input.
        // 5. Append token to the back of tokenizer's token list.
        m_token_list.push_back({ type, m_index, std::string(m_input.substr(value_position, value_length)) });
        // 6. Set tokenizer's index to next position.
        m_index = next_position;
    }

    // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-length
    void add_a_token_with_default_length(TokenType type, std::size_t next_position, std::size_t value_position)
    {
        // 1. Let computed length be next position − value position.
        // 2. Run add a token given tokenizer, type, next position, value position, and
        //    computed length.
        add_a_token(type, next_position, value_position, next_position - value_position);
    }

    // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-position-and-length
    void add_a_token_with_default_position_and_length(TokenType type)
    {
        // 1. Run add a token with default length given tokenizer, type, tokenizer's next
        //    index, and tokenizer's index.
        add_a_token_with_default_length(type, m_next_index, m_index);
    }

    // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error
    Result<void> process_a_tokenizing_error(std::size_t next_position, std::size_t value_position)
    {
        // 1. If tokenizer's policy is "strict", then throw a TypeError.
        if (m_policy == TokenizePolicy::Strict)
            return Error("invalid pattern");
        // 2. Assert: tokenizer's policy is "lenient".
        // 3. Run add a token with default length given tokenizer, "invalid-char", next
        //    position, and value position.
        add_a_token_with_default_length(TokenType::InvalidChar, next_position, value_position);
        return {};
    }

    bool at_last_code_point() const { return m_next_index >= m_input.size(); }

    std::string_view m_input;
    TokenizePolicy m_policy;
    std::vector<Token> m_token_list;
    std::size_t m_index = 0;
    std::size_t m_next_index = 0;
    char32_t m_code_point = 0;
};

bool is_ascii(char32_t code_point) { return code_point < 0x80; }

Result<std::vector<Token>> Tokenizer::run()
{
    // 2. While tokenizer's index is less than tokenizer's input's code point length:
    while (m_index < m_input.size()) {
        // 2.1. Run seek and get the next code point given tokenizer and tokenizer's index.
        seek_and_get_the_next_code_point(m_index);

        // 2.2. If tokenizer's code point is U+002A (*): add a token with default
        //      position and length given tokenizer and "asterisk"; continue.
        if (m_code_point == '*') {
            add_a_token_with_default_position_and_length(TokenType::Asterisk);
            continue;
        }
        // 2.3. If tokenizer's code point is U+002B (+) or U+003F (?): add a token with
        //      default position and length given tokenizer and "other-modifier"; continue.
        if (m_code_point == '+' || m_code_point == '?') {
            add_a_token_with_default_position_and_length(TokenType::OtherModifier);
            continue;
        }
        // 2.4. If tokenizer's code point is U+005C (\):
        if (m_code_point == '\\') {
            // 2.4.1. If tokenizer's index is equal to tokenizer's input's code point
            //        length − 1: process a tokenizing error given tokenizer, tokenizer's
            //        next index, and tokenizer's index; continue.
            if (at_last_code_point()) {
                if (auto result = process_a_tokenizing_error(m_next_index, m_index); !result)
                    return std::move(result).error();
                continue;
            }
            // 2.4.2. Let escaped index be tokenizer's next index.
            auto escaped_index = m_next_index;
            // 2.4.3. Run get the next code point given tokenizer.
            get_the_next_code_point();
            // 2.4.4. Run add a token with default length given tokenizer,
            //        "escaped-char", tokenizer's next index, and escaped index.
            add_a_token_with_default_length(TokenType::EscapedChar, m_next_index, escaped_index);
            // 2.4.5. Continue.
            continue;
        }
        // 2.5. If tokenizer's code point is U+007B ({): add a token with default
        //      position and length given tokenizer and "open"; continue.
        if (m_code_point == '{') {
            add_a_token_with_default_position_and_length(TokenType::Open);
            continue;
        }
        // 2.6. If tokenizer's code point is U+007D (}): add a token with default
        //      position and length given tokenizer and "close"; continue.
        if (m_code_point == '}') {
            add_a_token_with_default_position_and_length(TokenType::Close);
            continue;
        }
        // 2.7. If tokenizer's code point is U+003A (:):
        if (m_code_point == ':') {
            // 2.7.1. Let name position be tokenizer's next index.
            auto name_position = m_next_index;
            // 2.7.2. Let name start be name position.
            auto name_start = name_position;
            // 2.7.3. While name position is less than tokenizer's input's code point length:
            while (name_position < m_input.size()) {
                // 2.7.3.1. Run seek and get the next code point given tokenizer and name position.
                seek_and_get_the_next_code_point(name_position);
                // 2.7.3.2. Let first code point be true if name position equals name
                //          start and false otherwise.
                bool first_code_point = name_position == name_start;
                // 2.7.3.3. Let valid code point be the result of running is a valid name
                //          code point given tokenizer's code point and first code point.
                // 2.7.3.4. If valid code point is false break.
                if (!is_valid_name_code_point(m_code_point, first_code_point))
                    break;
                // 2.7.3.5. Set name position to tokenizer's next index.
                name_position = m_next_index;
            }
            // 2.7.4. If name position is less than or equal to name start: process a
            //        tokenizing error given tokenizer, name start, and tokenizer's index;
            //        continue.
            if (name_position <= name_start) {
                if (auto result = process_a_tokenizing_error(name_start, m_index); !result)
                    return std::move(result).error();
                continue;
            }
            // 2.7.5. Run add a token with default length given tokenizer, "name", name
            //        position, and name start.
            add_a_token_with_default_length(TokenType::Name, name_position, name_start);
            // 2.7.6. Continue.
            continue;
        }
        // 2.8. If tokenizer's code point is U+0028 (():
        if (m_code_point == '(') {
            // 2.8.1. Let depth be 1.
            int depth = 1;
            // 2.8.2. Let regexp position be tokenizer's next index.
            auto regexp_position = m_next_index;
            // 2.8.3. Let regexp start be regexp position.
            auto regexp_start = regexp_position;
            // 2.8.4. Let error be false.
            bool error = false;
            // 2.8.5. While regexp position is less than tokenizer's input's code point length:
            while (regexp_position < m_input.size()) {
                // 2.8.5.1. Run seek and get the next code point given tokenizer and
                //          regexp position.
                seek_and_get_the_next_code_point(regexp_position);
                // 2.8.5.2. If the result of running is ASCII given tokenizer's code point
                //          is false: process a tokenizing error given tokenizer, regexp
                //          start, and tokenizer's index; set error to true; break.
                if (!is_ascii(m_code_point)) {
                    if (auto result = process_a_tokenizing_error(regexp_start, m_index); !result)
                        return std::move(result).error();
                    error = true;
                    break;
                }
                // 2.8.5.3. If regexp position equals regexp start and tokenizer's code
                //          point is U+003F (?): process a tokenizing error given
                //          tokenizer, regexp start, and tokenizer's index; set error to
                //          true; break.
                if (regexp_position == regexp_start && m_code_point == '?') {
                    if (auto result = process_a_tokenizing_error(regexp_start, m_index); !result)
                        return std::move(result).error();
                    error = true;
                    break;
                }
                // 2.8.5.4. If tokenizer's code point is U+005C (\):
                if (m_code_point == '\\') {
                    // 2.8.5.4.1. If regexp position equals tokenizer's input's code point
                    //            length − 1: process a tokenizing error given tokenizer,
                    //            regexp start, and tokenizer's index; set error to true; break.
                    if (at_last_code_point()) {
                        if (auto result = process_a_tokenizing_error(regexp_start, m_index); !result)
                            return std::move(result).error();
                        error = true;
                        break;
                    }
                    // 2.8.5.4.2. Run get the next code point given tokenizer.
                    get_the_next_code_point();
                    // 2.8.5.4.3. If the result of running is ASCII given tokenizer's code
                    //            point is false: process a tokenizing error given
                    //            tokenizer, regexp start, and tokenizer's index; set
                    //            error to true; break.
                    if (!is_ascii(m_code_point)) {
                        if (auto result = process_a_tokenizing_error(regexp_start, m_index); !result)
                            return std::move(result).error();
                        error = true;
                        break;
                    }
                    // 2.8.5.4.4. Set regexp position to tokenizer's next index.
                    regexp_position = m_next_index;
                    // 2.8.5.4.5. Continue.
                    continue;
                }
                // 2.8.5.5. If tokenizer's code point is U+0029 ()): decrement depth by 1;
                //          if depth is 0: set regexp position to tokenizer's next index;
                //          break.
                if (m_code_point == ')') {
                    --depth;
                    if (depth == 0) {
                        regexp_position = m_next_index;
                        break;
                    }
                }
                // 2.8.5.6. Otherwise if tokenizer's code point is U+0028 (():
                else if (m_code_point == '(') {
                    // 2.8.5.6.1. Increment depth by 1.
                    ++depth;
                    // 2.8.5.6.2. If regexp position equals tokenizer's input's code point
                    //            length − 1: process a tokenizing error given tokenizer,
                    //            regexp start, and tokenizer's index; set error to true; break.
                    if (at_last_code_point()) {
                        if (auto result = process_a_tokenizing_error(regexp_start, m_index); !result)
                            return std::move(result).error();
                        error = true;
                        break;
                    }
                    // 2.8.5.6.3. Let temporary position be tokenizer's next index.
                    auto temporary_position = m_next_index;
                    // 2.8.5.6.4. Run get the next code point given tokenizer.
                    get_the_next_code_point();
                    // 2.8.5.6.5. If tokenizer's code point is not U+003F (?): process a
                    //            tokenizing error given tokenizer, regexp start, and
                    //            tokenizer's index; set error to true; break.
                    if (m_code_point != '?') {
                        if (auto result = process_a_tokenizing_error(regexp_start, m_index); !result)
                            return std::move(result).error();
                        error = true;
                        break;
                    }
                    // 2.8.5.6.6. Set tokenizer's next index to temporary position.
                    m_next_index = temporary_position;
                }
                // 2.8.5.7. Set regexp position to tokenizer's next index.
                regexp_position = m_next_index;
            }
            // 2.8.6. If error is true continue.
            if (error)
                continue;
            // 2.8.7. If depth is not zero: process a tokenizing error given tokenizer,
            //        regexp start, and tokenizer's index; continue.
            if (depth != 0) {
                if (auto result = process_a_tokenizing_error(regexp_start, m_index); !result)
                    return std::move(result).error();
                continue;
            }
            // 2.8.8. Let regexp length be regexp position − regexp start − 1.
            auto regexp_length = regexp_position - regexp_start - 1;
            // 2.8.9. If regexp length is zero: process a tokenizing error given
            //        tokenizer, regexp start, and tokenizer's index; continue.
            if (regexp_length == 0) {
                if (auto result = process_a_tokenizing_error(regexp_start, m_index); !result)
                    return std::move(result).error();
                continue;
            }
            // 2.8.10. Run add a token given tokenizer, "regexp", regexp position, regexp
            //         start, and regexp length.
            add_a_token(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
            // 2.8.11. Continue.
            continue;
        }
        // 2.9. Run add a token with default position and length given tokenizer and "char".
        add_a_token_with_default_position_and_length(TokenType::Char);
    }
    // 3. Run add a token with default length given tokenizer, "end", tokenizer's index,
    //    and tokenizer's index.
    add_a_token_with_default_length(TokenType::End, m_index, m_index);
    // 4. Return tokenizer's token list.
    return std::move(m_token_list);
}

} // namespace

// https://urlpattern.spec.whatwg.org/#tokenize
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy)
{
    // 1. Let tokenizer be a new tokenizer.
    // 2. Set tokenizer's input to input.
    // 3. Set tokenizer's policy to policy.
    return Tokenizer(input, policy).run();
}

} // namespace platform::url::pattern
