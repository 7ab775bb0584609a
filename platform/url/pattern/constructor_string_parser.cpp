#include "platform/url/pattern/constructor_string_parser.h"

#include "platform/url/pattern/canonicalization.h"
#include "platform/url/pattern/component.h"
#include "platform/url/pattern/tokenizer.h"

#include <vector>

namespace platform::url::pattern {

namespace {

// https://urlpattern.spec.whatwg.org/#constructor-string-parser-state
enum class ConstructorState : std::uint8_t {
    Init,
    Protocol,
    Authority,
    Username,
    Password,
    Hostname,
    Port,
    Pathname,
    Search,
    Hash,
    Done,
};

// https://urlpattern.spec.whatwg.org/#constructor-string-parser
class ConstructorStringParser {
public:
    ConstructorStringParser(std::string_view input, std::vector<Token> token_list)
        : m_input(input)
        , m_token_list(std::move(token_list))
    {
    }

    Result<URLPatternInit> run();

private:
    std::optional<std::string>& result_component(ConstructorState state)
    {
        switch (state) {
        case ConstructorState::Protocol:
            return m_result.protocol;
        case ConstructorState::Username:
            return m_result.username;
        case ConstructorState::Password:
            return m_result.password;
        case ConstructorState::Hostname:
            return m_result.hostname;
        case ConstructorState::Port:
            return m_result.port;
        case ConstructorState::Pathname:
            return m_result.pathname;
        case ConstructorState::Search:
            return m_result.search;
        case ConstructorState::Hash:
            return m_result.hash;
        default:
            return m_result.base_url;
        }
    }

    // https://urlpattern.spec.whatwg.org/#change-state
    void change_state(ConstructorState new_state, std::size_t skip)
    {
        using enum ConstructorState;
        auto in = [](ConstructorState state, std::initializer_list<ConstructorState> states) {
            for (auto s : states) {
                if (s == state)
                    return true;
            }
            return false;
        };
        // 1. If parser's state is not "init", not "authority", and not "done", then set
        //    parser's result[parser's state] to the result of running make a component
        //    string given parser.
        if (m_state != Init && m_state != Authority && m_state != Done)
            result_component(m_state) = make_a_component_string();
        // 2. If parser's state is not "init" and new state is not "done", then:
        if (m_state != Init && new_state != Done) {
            // 2.1. If parser's state is "protocol", "authority", "username", or
            //      "password"; new state is "port", "pathname", "search", or "hash"; and
            //      parser's result["hostname"] does not exist, then set parser's
            //      result["hostname"] to the empty string.
            if (in(m_state, { Protocol, Authority, Username, Password })
                && in(new_state, { Port, Pathname, Search, Hash }) && !m_result.hostname)
                m_result.hostname = "";
            // 2.2. If parser's state is "protocol", "authority", "username", "password",
            //      "hostname", or "port"; new state is "search" or "hash"; and parser's
            //      result["pathname"] does not exist, then: if parser's protocol matches
            //      a special scheme flag is true, then set parser's result["pathname"] to
            //      "/"; otherwise, set parser's result["pathname"] to the empty string.
            if (in(m_state, { Protocol, Authority, Username, Password, Hostname, Port })
                && in(new_state, { Search, Hash }) && !m_result.pathname)
                m_result.pathname = m_protocol_matches_a_special_scheme_flag ? "/" : "";
            // 2.3. If parser's state is "protocol", "authority", "username", "password",
            //      "hostname", "port", or "pathname"; new state is "hash"; and parser's
            //      result["search"] does not exist, then set parser's result["search"] to
            //      the empty string.
            if (in(m_state, { Protocol, Authority, Username, Password, Hostname, Port, Pathname }) && new_state == Hash
                && !m_result.search)
                m_result.search = "";
        }
        // 3. Set parser's state to new state.
        m_state = new_state;
        // 4. Increment parser's token index by skip.
        m_token_index += skip;
        // 5. Set parser's component start to parser's token index.
        m_component_start = m_token_index;
        // 6. Set parser's token increment to 0.
        m_token_increment = 0;
    }

    // https://urlpattern.spec.whatwg.org/#rewind
    void rewind()
    {
        // 1. Set parser's token index to parser's component start.
        m_token_index = m_component_start;
        // 2. Set parser's token increment to 0.
        m_token_increment = 0;
    }

    // https://urlpattern.spec.whatwg.org/#rewind-and-set-state
    void rewind_and_set_state(ConstructorState state)
    {
        // 1. Run rewind given parser.
        rewind();
        // 2. Set parser's state to state.
        m_state = state;
    }

    // https://urlpattern.spec.whatwg.org/#get-a-safe-token
    const Token& get_a_safe_token(std::size_t index) const
    {
        // 1. If index is less than parser's token list's size, then return parser's
        //    token list[index].
        if (index < m_token_list.size())
            return m_token_list[index];
        // 2. Assert: parser's token list's size is greater than or equal to 1.
        // 3. Let last index be parser's token list's size − 1.
        // 4. Let token be parser's token list[last index].
        // 5. Assert: token's type is "end".
        // 6. Return token.
        return m_token_list.back();
    }

    // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
    bool is_a_non_special_pattern_char(std::size_t index, std::string_view value) const
    {
        // 1. Let token be the result of running get a safe token given parser and index.
        const auto& token = get_a_safe_token(index);
        // 2. If token's value is not value, then return false.
        if (token.value != value)
            return false;
        // 3. If any of the following are true: token's type is "char"; token's type is
        //    "escaped-char"; token's type is "invalid-char", then return true.
        // 4. Return false.
        return token.type == TokenType::Char || token.type == TokenType::EscapedChar
            || token.type == TokenType::InvalidChar;
    }

    // https://urlpattern.spec.whatwg.org/#is-a-protocol-suffix
    bool is_a_protocol_suffix() const { return is_a_non_special_pattern_char(m_token_index, ":"); }

    // https://urlpattern.spec.whatwg.org/#next-is-authority-slashes
    bool next_is_authority_slashes() const
    {
        // 1. If the result of running is a non-special pattern char given parser,
        //    parser's token index + 1, and "/" is false, then return false.
        if (!is_a_non_special_pattern_char(m_token_index + 1, "/"))
            return false;
        // 2. If the result of running is a non-special pattern char given parser,
        //    parser's token index + 2, and "/" is false, then return false.
        if (!is_a_non_special_pattern_char(m_token_index + 2, "/"))
            return false;
        // 3. Return true.
        return true;
    }

    // https://urlpattern.spec.whatwg.org/#is-an-identity-terminator
    bool is_an_identity_terminator() const { return is_a_non_special_pattern_char(m_token_index, "@"); }
    // https://urlpattern.spec.whatwg.org/#is-a-password-prefix
    bool is_a_password_prefix() const { return is_a_non_special_pattern_char(m_token_index, ":"); }
    // https://urlpattern.spec.whatwg.org/#is-a-port-prefix
    bool is_a_port_prefix() const { return is_a_non_special_pattern_char(m_token_index, ":"); }
    // https://urlpattern.spec.whatwg.org/#is-a-pathname-start
    bool is_a_pathname_start() const { return is_a_non_special_pattern_char(m_token_index, "/"); }

    // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
    bool is_a_search_prefix() const
    {
        // 1. If result of running is a non-special pattern char given parser, parser's
        //    token index and "?" is true, then return true.
        if (is_a_non_special_pattern_char(m_token_index, "?"))
            return true;
        // 2. If parser's token list[parser's token index]'s value is not "?", then
        //    return false.
        if (m_token_list[m_token_index].value != "?")
            return false;
        // 3. Let previous index be parser's token index − 1.
        // 4. If previous index is less than 0, then return true.
        if (m_token_index == 0)
            return true;
        // 5. Let previous token be the result of running get a safe token given parser
        //    and previous index.
        const auto& previous_token = get_a_safe_token(m_token_index - 1);
        // 6. If any of the following are true, then return false: previous token's type
        //    is "name"; "regexp"; "close"; "asterisk".
        if (previous_token.type == TokenType::Name || previous_token.type == TokenType::Regexp
            || previous_token.type == TokenType::Close || previous_token.type == TokenType::Asterisk)
            return false;
        // 7. Return true.
        return true;
    }

    // https://urlpattern.spec.whatwg.org/#is-a-hash-prefix
    bool is_a_hash_prefix() const { return is_a_non_special_pattern_char(m_token_index, "#"); }
    // https://urlpattern.spec.whatwg.org/#is-a-group-open
    bool is_a_group_open() const { return m_token_list[m_token_index].type == TokenType::Open; }
    // https://urlpattern.spec.whatwg.org/#is-a-group-close
    bool is_a_group_close() const { return m_token_list[m_token_index].type == TokenType::Close; }
    // https://urlpattern.spec.whatwg.org/#is-an-ipv6-open
    bool is_an_ipv6_open() const { return is_a_non_special_pattern_char(m_token_index, "["); }
    // https://urlpattern.spec.whatwg.org/#is-an-ipv6-close
    bool is_an_ipv6_close() const { return is_a_non_special_pattern_char(m_token_index, "]"); }

    // https://urlpattern.spec.whatwg.org/#make-a-component-string
    std::string make_a_component_string() const
    {
        // 1. Assert: parser's token index is less than parser's token list's size.
        // 2. Let token be parser's token list[parser's token index].
        const auto& token = m_token_list[m_token_index];
        // 3. Let component start token be the result of running get a safe token given
        //    parser and parser's component start.
        const auto& component_start_token = get_a_safe_token(m_component_start);
        // 4. Let component start input index be component start token's index.
        auto component_start_input_index = component_start_token.index;
        // 5. Let end index be token's index.
        auto end_index = token.index;
        // 6. Return the code point substring from component start input index to end
        //    index within parser's input.
        return std::string(m_input.substr(component_start_input_index, end_index - component_start_input_index));
    }

    // https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
    Result<void> compute_protocol_matches_a_special_scheme_flag()
    {
        // 1. Let protocol string be the result of running make a component string given parser.
        auto protocol_string = make_a_component_string();
        // 2. Let protocol component be the result of compiling a component given
        //    protocol string, canonicalize a protocol, and default options.
        auto protocol_component = compile_a_component(protocol_string, canonicalize_a_protocol, default_options());
        if (!protocol_component)
            return std::move(protocol_component).error();
        // 3. If the result of running protocol component matches a special scheme given
        //    protocol component is true, then set parser's protocol matches a special
        //    scheme flag to true.
        if (protocol_component_matches_a_special_scheme(*protocol_component))
            m_protocol_matches_a_special_scheme_flag = true;
        return {};
    }

    std::string_view m_input;
    std::vector<Token> m_token_list;
    URLPatternInit m_result;
    std::size_t m_component_start = 0;
    std::size_t m_token_index = 0;
    std::size_t m_token_increment = 1;
    std::size_t m_group_depth = 0;
    std::size_t m_hostname_ipv6_bracket_depth = 0;
    bool m_protocol_matches_a_special_scheme_flag = false;
    ConstructorState m_state = ConstructorState::Init;
};

Result<URLPatternInit> ConstructorStringParser::run()
{
    using enum ConstructorState;
    // 3. While parser's token index is less than parser's token list size:
    while (m_token_index < m_token_list.size()) {
        // 3.1. Set parser's token increment to 1.
        m_token_increment = 1;
        // 3.2. If parser's token list[parser's token index]'s type is "end" then:
        if (m_token_list[m_token_index].type == TokenType::End) {
            // 3.2.1. If parser's state is "init":
            if (m_state == Init) {
                // 3.2.1.1. Run rewind given parser.
                rewind();
                // 3.2.1.2. If the result of running is a hash prefix given parser is
                //          true, then run change state given parser, "hash" and 1.
                if (is_a_hash_prefix())
                    change_state(Hash, 1);
                // 3.2.1.3. Otherwise if the result of running is a search prefix given
                //          parser is true: run change state given parser, "search" and 1.
                else if (is_a_search_prefix())
                    change_state(Search, 1);
                // 3.2.1.4. Otherwise: run change state given parser, "pathname" and 0.
                else
                    change_state(Pathname, 0);
                // 3.2.1.5. Increment parser's token index by parser's token increment.
                m_token_index += m_token_increment;
                // 3.2.1.6. Continue.
                continue;
            }
            // 3.2.2. If parser's state is "authority": run rewind and set state given
            //        parser, and "hostname"; increment parser's token index by parser's
            //        token increment; continue.
            if (m_state == Authority) {
                rewind_and_set_state(Hostname);
                m_token_index += m_token_increment;
                continue;
            }
            // 3.2.3. Run change state given parser, "done" and 0.
            change_state(Done, 0);
            // 3.2.4. Break.
            break;
        }
        // 3.3. If the result of running is a group open given parser is true: increment
        //      parser's group depth by 1; increment parser's token index by parser's
        //      token increment; continue.
        if (is_a_group_open()) {
            ++m_group_depth;
            m_token_index += m_token_increment;
            continue;
        }
        // 3.4. If parser's group depth is greater than 0:
        if (m_group_depth > 0) {
            // 3.4.1. If the result of running is a group close given parser is true, then
            //        decrement parser's group depth by 1.
            if (is_a_group_close()) {
                --m_group_depth;
            }
            // 3.4.2. Otherwise: increment parser's token index by parser's token
            //        increment; continue.
            else {
                m_token_index += m_token_increment;
                continue;
            }
        }
        // 3.5. Switch on parser's state and run the associated steps:
        switch (m_state) {
        case Init:
            // 1. If the result of running is a protocol suffix given parser is true: run
            //    rewind and set state given parser and "protocol".
            if (is_a_protocol_suffix())
                rewind_and_set_state(Protocol);
            break;
        case Protocol:
            // 1. If the result of running is a protocol suffix given parser is true:
            if (is_a_protocol_suffix()) {
                // 1.1. Run compute protocol matches a special scheme flag given parser.
                if (auto result = compute_protocol_matches_a_special_scheme_flag(); !result)
                    return std::move(result).error();
                // 1.2. Let next state be "pathname".
                auto next_state = Pathname;
                // 1.3. Let skip be 1.
                std::size_t skip = 1;
                // 1.4. If the result of running next is authority slashes given parser is
                //      true: set next state to "authority"; set skip to 3.
                if (next_is_authority_slashes()) {
                    next_state = Authority;
                    skip = 3;
                }
                // 1.5. Otherwise if parser's protocol matches a special scheme flag is
                //      true, then set next state to "authority".
                else if (m_protocol_matches_a_special_scheme_flag) {
                    next_state = Authority;
                }
                // 1.6. Run change state given parser, next state, and skip.
                change_state(next_state, skip);
            }
            break;
        case Authority:
            // 1. If the result of running is an identity terminator given parser is
            //    true, then run rewind and set state given parser and "username".
            if (is_an_identity_terminator())
                rewind_and_set_state(Username);
            // 2. Otherwise if any of the following are true: the result of running is a
            //    pathname start given parser; is a search prefix; is a hash prefix, then
            //    run rewind and set state given parser and "hostname".
            else if (is_a_pathname_start() || is_a_search_prefix() || is_a_hash_prefix())
                rewind_and_set_state(Hostname);
            break;
        case Username:
            // 1. If the result of running is a password prefix given parser is true, then
            //    run change state given parser, "password", and 1.
            if (is_a_password_prefix())
                change_state(Password, 1);
            // 2. Otherwise if the result of running is an identity terminator given
            //    parser is true, then run change state given parser, "hostname", and 1.
            else if (is_an_identity_terminator())
                change_state(Hostname, 1);
            break;
        case Password:
            // 1. If the result of running is an identity terminator given parser is true,
            //    then run change state given parser, "hostname", and 1.
            if (is_an_identity_terminator())
                change_state(Hostname, 1);
            break;
        case Hostname:
            // 1. If the result of running is an IPv6 open given parser is true, then
            //    increment parser's hostname IPv6 bracket depth by 1.
            if (is_an_ipv6_open())
                ++m_hostname_ipv6_bracket_depth;
            // 2. Otherwise if the result of running is an IPv6 close given parser is
            //    true, then decrement parser's hostname IPv6 bracket depth by 1.
            else if (is_an_ipv6_close())
                --m_hostname_ipv6_bracket_depth;
            // 3. Otherwise if the result of running is a port prefix given parser is true
            //    and parser's hostname IPv6 bracket depth is zero, then run change state
            //    given parser, "port", and 1.
            else if (is_a_port_prefix() && m_hostname_ipv6_bracket_depth == 0)
                change_state(Port, 1);
            // 4. Otherwise if the result of running is a pathname start given parser is
            //    true, then run change state given parser, "pathname", and 0.
            else if (is_a_pathname_start())
                change_state(Pathname, 0);
            // 5. Otherwise if the result of running is a search prefix given parser is
            //    true, then run change state given parser, "search", and 1.
            else if (is_a_search_prefix())
                change_state(Search, 1);
            // 6. Otherwise if the result of running is a hash prefix given parser is true,
            //    then run change state given parser, "hash", and 1.
            else if (is_a_hash_prefix())
                change_state(Hash, 1);
            break;
        case Port:
            // 1. If the result of running is a pathname start given parser is true, then
            //    run change state given parser, "pathname", and 0.
            if (is_a_pathname_start())
                change_state(Pathname, 0);
            // 2. Otherwise if the result of running is a search prefix given parser is
            //    true, then run change state given parser, "search", and 1.
            else if (is_a_search_prefix())
                change_state(Search, 1);
            // 3. Otherwise if the result of running is a hash prefix given parser is true,
            //    then run change state given parser, "hash", and 1.
            else if (is_a_hash_prefix())
                change_state(Hash, 1);
            break;
        case Pathname:
            // 1. If the result of running is a search prefix given parser is true, then
            //    run change state given parser, "search", and 1.
            if (is_a_search_prefix())
                change_state(Search, 1);
            // 2. Otherwise if the result of running is a hash prefix given parser is true,
            //    then run change state given parser, "hash", and 1.
            else if (is_a_hash_prefix())
                change_state(Hash, 1);
            break;
        case Search:
            // 1. If the result of running is a hash prefix given parser is true, then run
            //    change state given parser, "hash", and 1.
            if (is_a_hash_prefix())
                change_state(Hash, 1);
            break;
        case Hash:
            // 1. Do nothing.
            break;
        case Done:
            // 1. Assert: This step is never reached.
            break;
        }
        // 3.6. Increment parser's token index by parser's token increment.
        m_token_index += m_token_increment;
    }
    // 4. If parser's result contains "hostname" and not "port", then set parser's
    //    result["port"] to the empty string.
    if (m_result.hostname && !m_result.port)
        m_result.port = "";
    // 5. Return parser's result.
    return std::move(m_result);
}

} // namespace

Result<URLPatternInit> parse_a_constructor_string(std::string_view input)
{
    // 1. Let parser be a new constructor string parser whose input is input and token
    //    list is the result of running tokenize given input and "lenient".
    auto token_list = tokenize(input, TokenizePolicy::Lenient);
    if (!token_list)
        return std::move(token_list).error();
    ConstructorStringParser parser(input, std::move(*token_list));
    return parser.run();
}

} // namespace platform::url::pattern
