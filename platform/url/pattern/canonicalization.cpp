#include "platform/url/pattern/canonicalization.h"

#include "platform/url/parser.h"
#include "platform/url/percent_encoding.h"

namespace platform::url::pattern {

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
Result<std::string> canonicalize_a_protocol(std::string_view value)
{
    // 1. If value is the empty string, return value.
    if (value.empty())
        return std::string();
    // 2. Let dummyURL be a new URL record.
    // 3. Let parseResult be the result of running the basic URL parser given value
    //    followed by "://dummy.invalid/", with dummyURL as url.
    URLRecord dummy_url;
    std::string input(value);
    input += "://dummy.invalid/";
    // 4. If parseResult is failure, then throw a TypeError.
    if (auto result = Parser::basic_parse(input, nullptr, dummy_url, std::nullopt); !result)
        return Error("invalid protocol");
    // 5. Return dummyURL's scheme.
    return dummy_url.scheme;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
Result<std::string> canonicalize_a_username(std::string_view value)
{
    // 1. If value is the empty string, return value.
    // 2. Let dummyURL be a new URL record.
    // 3. Set the username given dummyURL and value.
    // 4. Return dummyURL's username.
    return percent_encode_after_encoding(value, PercentEncodeSet::Userinfo);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
Result<std::string> canonicalize_a_password(std::string_view value)
{
    // 1. If value is the empty string, return value.
    // 2. Let dummyURL be a new URL record.
    // 3. Set the password given dummyURL and value.
    // 4. Return dummyURL's password.
    return percent_encode_after_encoding(value, PercentEncodeSet::Userinfo);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
Result<std::string> canonicalize_a_hostname(std::string_view value)
{
    // 1. If value is the empty string, return value.
    if (value.empty())
        return std::string();
    // 2. Let dummyURL be a new URL record. Its scheme is a special one, so that the
    //    host parser treats the value as a domain (through IDNA) as browsers do, not
    //    as an opaque host.
    URLRecord dummy_url;
    dummy_url.scheme = "https";
    // 3. Let parseResult be the result of running the basic URL parser given value
    //    with dummyURL as url and hostname state as state override.
    // 4. If parseResult is failure, then throw a TypeError.
    if (auto result = Parser::basic_parse(value, nullptr, dummy_url, State::Hostname); !result)
        return Error("invalid hostname");
    // 5. Return dummyURL's host, serialized, or empty string if it is null.
    return dummy_url.has_host ? dummy_url.host : std::string();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
Result<std::string> canonicalize_an_ipv6_hostname(std::string_view value)
{
    // 1. Let result be the empty string.
    std::string result;
    // 2. For each code point in value interpreted as a list of code points:
    for (char c : value) {
        // 2.1. If all of the following are true: code point is not an ASCII hex digit;
        //      code point is not U+005B ([); code point is not U+005D (]); code point is
        //      not U+003A (:), then throw a TypeError.
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '[' && c != ']' && c != ':')
            return Error("invalid IPv6 hostname");
        // 2.2. Append the result of running ASCII lowercase given code point to the end
        //      of result.
        result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c);
    }
    // 3. Return result.
    return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
Result<std::string> canonicalize_a_port(std::string_view port_value, std::optional<std::string_view> protocol_value)
{
    // 1. If portValue is the empty string, return portValue.
    if (port_value.empty())
        return std::string();
    // 2. Let dummyURL be a new URL record.
    URLRecord dummy_url;
    // 3. If protocolValue was given, then set dummyURL's scheme to protocolValue.
    if (protocol_value)
        dummy_url.scheme = *protocol_value;
    // 4. Let parseResult be the result of running basic URL parser given portValue
    //    with dummyURL as url and port state as state override.
    // 5. If parseResult is failure, then throw a TypeError.
    if (auto result = Parser::basic_parse(port_value, nullptr, dummy_url, State::Port); !result)
        return Error("invalid port");
    // 6. Return dummyURL's port, serialized, or empty string if it is null.
    return dummy_url.port ? std::to_string(*dummy_url.port) : std::string();
}

Result<std::string> canonicalize_a_port(std::string_view port_value)
{
    return canonicalize_a_port(port_value, std::nullopt);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
Result<std::string> canonicalize_a_pathname(std::string_view value)
{
    // 1. If value is the empty string, then return value.
    if (value.empty())
        return std::string();
    // 2. Let leading slash be true if the first code point in value is U+002F (/) and
    //    otherwise false.
    bool leading_slash = value.front() == '/';
    // 3. Let modified value be "/-" if leading slash is false and otherwise the empty
    //    string. (The extra leading characters keep a leading "." segment from being
    //    taken as a dot segment; they are removed again below.)
    std::string modified_value = leading_slash ? "" : "/-";
    // 4. Append value to the end of modified value.
    modified_value += value;
    // 5. Let dummyURL be a new URL record.
    // This canonicalisation serves the pathnames of special schemes only (the others
    // take the opaque one), and the URL parser makes every "\" in such a path a "/":
    // a special dummy URL makes an escaped "\" in a pattern match what URLs hold.
    URLRecord dummy_url;
    dummy_url.scheme = "http";
    // 6. Let parseResult be the result of running basic URL parser given modified
    //    value with dummyURL as url and path start state as state override.
    // 7. If parseResult is failure, then throw a TypeError.
    if (auto result = Parser::basic_parse(modified_value, nullptr, dummy_url, State::PathStart); !result)
        return Error("invalid pathname");
    // 8. Let result be the result of URL path serializing dummyURL.
    std::string result = dummy_url.path;
    // 9. If leading slash is false, then set result to the code point substring from 2
    //    to the end of the string within result.
    if (!leading_slash)
        result.erase(0, 2);
    // 10. Return result.
    return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
Result<std::string> canonicalize_an_opaque_pathname(std::string_view value)
{
    // 1. If value is the empty string, return value.
    if (value.empty())
        return std::string();
    // 2. Let dummyURL be a new URL record.
    // 3. Set dummyURL's path to the empty string.
    URLRecord dummy_url;
    dummy_url.opaque_path = true;
    // 4. Let parseResult be the result of running URL parsing given value with dummyURL
    //    as url and opaque path state as state override.
    // 5. If parseResult is failure, then throw a TypeError.
    if (auto result = Parser::basic_parse(value, nullptr, dummy_url, State::OpaquePath); !result)
        return Error("invalid pathname");
    // 6. Return the result of URL path serializing dummyURL.
    return dummy_url.path;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
Result<std::string> canonicalize_a_search(std::string_view value)
{
    // 1. If value is the empty string, return value.
    if (value.empty())
        return std::string();
    // 2. Let dummyURL be a new URL record.
    // 3. Set dummyURL's query to the empty string.
    URLRecord dummy_url;
    dummy_url.has_query = true;
    // 4. Let parseResult be the result of running basic URL parser given value with
    //    dummyURL as url and query state as state override.
    // 5. If parseResult is failure, then throw a TypeError.
    if (auto result = Parser::basic_parse(value, nullptr, dummy_url, State::Query); !result)
        return Error("invalid search");
    // 6. Return dummyURL's query.
    return dummy_url.query;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
Result<std::string> canonicalize_a_hash(std::string_view value)
{
    // 1. If value is the empty string, return value.
    if (value.empty())
        return std::string();
    // 2. Let dummyURL be a new URL record.
    // 3. Set dummyURL's fragment to the empty string.
    URLRecord dummy_url;
    dummy_url.has_fragment = true;
    // 4. Let parseResult be the result of running basic URL parser given value with
    //    dummyURL as url and fragment state as state override.
    // 5. If parseResult is failure, then throw a TypeError.
    if (auto result = Parser::basic_parse(value, nullptr, dummy_url, State::Fragment); !result)
        return Error("invalid hash");
    // 6. Return dummyURL's fragment.
    return dummy_url.fragment;
}

} // namespace platform::url::pattern
