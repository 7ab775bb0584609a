#include "platform/url/form_urlencoded.h"

#include "platform/url/percent_encoding.h"
#include "platform/url/unicode.h"

#include <algorithm>

namespace platform::url::form_urlencoded {

// https://url.spec.whatwg.org/#concept-urlencoded-parser
NameValueList parse(std::string_view input)
{
    // 2. Let output be an initially empty list of name-value tuples where both name
    //    and value hold a string.
    NameValueList output;
    std::string scratch;
    auto decode = [&](std::string_view bytes) {
        // 3.4. Replace any 0x2B (+) in name and value with 0x20 (SP).
        scratch.assign(bytes);
        std::replace(scratch.begin(), scratch.end(), '+', ' ');
        // 3.5. Let nameString and valueString be the result of running UTF-8 decode
        //      without BOM on the percent-decoding of name and value, respectively.
        return unicode::decode_without_bom(percent_decode(scratch));
    };
    // 1. Let sequences be the result of splitting input on 0x26 (&).
    // 3. For each byte sequence bytes in sequences:
    std::size_t start = 0;
    while (start <= input.size()) {
        auto ampersand = input.find('&', start);
        auto bytes
            = input.substr(start, ampersand == std::string_view::npos ? std::string_view::npos : ampersand - start);
        start = ampersand == std::string_view::npos ? input.size() + 1 : ampersand + 1;
        // 3.1. If bytes is the empty byte sequence, then continue.
        if (bytes.empty())
            continue;
        // 3.2. If bytes contains a 0x3D (=), then let name be the bytes from the start
        //      of bytes up to but excluding its first 0x3D (=), and let value be the
        //      bytes, if any, after the first 0x3D (=) up to the end of bytes.
        // 3.3. Otherwise, let name have the value of bytes and let value be the empty
        //      byte sequence.
        auto equals = bytes.find('=');
        auto name = bytes.substr(0, equals);
        auto value = equals == std::string_view::npos ? std::string_view() : bytes.substr(equals + 1);
        // 3.6. Append (nameString, valueString) to output.
        auto name_string = decode(name);
        output.emplace_back(std::move(name_string), decode(value));
    }
    // 4. Return output.
    return output;
}

std::string serialize_string(std::string_view input)
{
    return percent_encode_after_encoding(input, PercentEncodeSet::ApplicationXWWWFormUrlencoded, SpaceAsPlus::Yes);
}

// https://url.spec.whatwg.org/#concept-urlencoded-serializer
std::string serialize(const NameValueList& tuples)
{
    // 2. Let output be the empty string.
    std::string output;
    // 3. For each tuple of tuples:
    for (const auto& [name, value] : tuples) {
        // 3.5. If tuple is not the first pair in tuples, then append U+0026 (&) to output.
        //      (Every serialised pair holds "=", so output is empty only before the first.)
        if (!output.empty())
            output.push_back('&');
        // 3.3. Let name be the result of running percent-encode after encoding with
        //      encoding, tuple's name, the application/x-www-form-urlencoded
        //      percent-encode set, and true.
        // 3.4. Let value be the result of running percent-encode after encoding with
        //      encoding, tuple's value, the application/x-www-form-urlencoded
        //      percent-encode set, and true.
        // 3.6. Append name, followed by U+003D (=), followed by value, to output.
        percent_encode_after_encoding(output, name, PercentEncodeSet::ApplicationXWWWFormUrlencoded, SpaceAsPlus::Yes);
        output.push_back('=');
        percent_encode_after_encoding(output, value, PercentEncodeSet::ApplicationXWWWFormUrlencoded, SpaceAsPlus::Yes);
    }
    // 4. Return output.
    return output;
}

} // namespace platform::url::form_urlencoded
