#include "platform/url/percent_encoding.h"

#include <array>

namespace platform::url {

namespace {

// One bit per set, indexed by byte. Built at compile time from the standard's
// definitions, each set from the one it extends.
constexpr std::uint8_t bit(PercentEncodeSet set) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(set)); }

constexpr std::array<std::uint8_t, 256> build_table()
{
    std::array<std::uint8_t, 256> table {};
    auto add = [&](PercentEncodeSet set, std::string_view code_points) {
        for (char c : code_points)
            table[static_cast<unsigned char>(c)] |= bit(set);
    };
    auto inherit = [&](PercentEncodeSet set, PercentEncodeSet from) {
        for (auto& entry : table) {
            if (entry & bit(from))
                entry |= bit(set);
        }
    };
    // The C0 control percent-encode set: the C0 controls and all code points
    // greater than U+007E (~).
    for (unsigned b = 0; b < 256; ++b) {
        if (b < 0x20 || b > 0x7E)
            table[b] |= bit(PercentEncodeSet::C0Control);
    }
    // The fragment percent-encode set: C0 control set and U+0020 SPACE, U+0022 ("),
    // U+003C (<), U+003E (>), U+0060 (`).
    inherit(PercentEncodeSet::Fragment, PercentEncodeSet::C0Control);
    add(PercentEncodeSet::Fragment, " \"<>`");
    // The query percent-encode set: C0 control set and U+0020 SPACE, U+0022 ("),
    // U+0023 (#), U+003C (<), U+003E (>).
    inherit(PercentEncodeSet::Query, PercentEncodeSet::C0Control);
    add(PercentEncodeSet::Query, " \"#<>");
    // The special-query percent-encode set: query set and U+0027 (').
    inherit(PercentEncodeSet::SpecialQuery, PercentEncodeSet::Query);
    add(PercentEncodeSet::SpecialQuery, "'");
    // The path percent-encode set: query set and U+003F (?), U+005E (^), U+0060 (`),
    // U+007B ({), U+007D (}).
    inherit(PercentEncodeSet::Path, PercentEncodeSet::Query);
    add(PercentEncodeSet::Path, "?^`{}");
    // The userinfo percent-encode set: path set and U+002F (/), U+003A (:),
    // U+003B (;), U+003D (=), U+0040 (@), U+005B ([) to U+005E (^), U+007C (|).
    inherit(PercentEncodeSet::Userinfo, PercentEncodeSet::Path);
    add(PercentEncodeSet::Userinfo, "/:;=@[\\]^|");
    // The component percent-encode set: userinfo set and U+0024 ($) to U+0026 (&),
    // U+002B (+), U+002C (,).
    inherit(PercentEncodeSet::Component, PercentEncodeSet::Userinfo);
    add(PercentEncodeSet::Component, "$%&+,");
    // The application/x-www-form-urlencoded percent-encode set: component set and
    // U+0021 (!), U+0027 (') to U+0029 RIGHT PARENTHESIS, U+007E (~).
    inherit(PercentEncodeSet::ApplicationXWWWFormUrlencoded, PercentEncodeSet::Component);
    add(PercentEncodeSet::ApplicationXWWWFormUrlencoded, "!'()~");
    return table;
}

constexpr auto TABLE = build_table();

constexpr char HEX_UPPER[] = "0123456789ABCDEF";

int hex_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void utf8_percent_encode_byte(std::string& output, unsigned char byte, PercentEncodeSet set)
{
    if (TABLE[byte] & bit(set)) {
        char encoded[3] = { '%', HEX_UPPER[byte >> 4], HEX_UPPER[byte & 0xF] };
        output.append(encoded, 3);
    } else {
        output.push_back(static_cast<char>(byte));
    }
}

// https://url.spec.whatwg.org/#string-percent-encode-after-encoding
void percent_encode_after_encoding(
    std::string& output, std::string_view input, PercentEncodeSet set, SpaceAsPlus space_as_plus)
{
    auto const mask = bit(set);
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        auto byte = static_cast<unsigned char>(input[i]);
        // 3.3.2. If spaceAsPlus is true and byte is 0x20 (SP), then append U+002B (+)
        //        to output and continue.
        // 3.3.3. Let isomorph be a code point whose value is byte's value.
        // 3.3.5. If isomorph is not in percentEncodeSet, then append isomorph to output.
        // 3.3.6. Otherwise, percent-encode byte and append the result to output.
        bool plus = byte == ' ' && space_as_plus == SpaceAsPlus::Yes;
        if (!plus && !(TABLE[byte] & mask))
            continue;
        output.append(input.data() + run_start, i - run_start);
        run_start = i + 1;
        if (plus) {
            output.push_back('+');
        } else {
            char encoded[3] = { '%', HEX_UPPER[byte >> 4], HEX_UPPER[byte & 0xF] };
            output.append(encoded, 3);
        }
    }
    output.append(input.data() + run_start, input.size() - run_start);
}

std::string percent_encode_after_encoding(std::string_view input, PercentEncodeSet set, SpaceAsPlus space_as_plus)
{
    std::string output;
    output.reserve(input.size());
    percent_encode_after_encoding(output, input, set, space_as_plus);
    return output;
}

// https://url.spec.whatwg.org/#percent-decode
void percent_decode(std::string& output, std::string_view input)
{
    // 2. For each byte byte in input:
    for (std::size_t i = 0; i < input.size(); ++i) {
        auto byte = static_cast<unsigned char>(input[i]);
        // 2.1. If byte is not 0x25 (%), then append byte to output.
        // 2.2. Otherwise, if byte is 0x25 (%) and the next two bytes after byte in
        //      input are not in the ranges 0x30 (0) to 0x39 (9), 0x41 (A) to 0x46 (F),
        //      and 0x61 (a) to 0x66 (f), all inclusive, append byte to output.
        // 2.3. Otherwise: let bytePoint be the two bytes after byte in input, decoded,
        //      and then interpreted as hexadecimal number; append a byte whose value is
        //      bytePoint to output, and skip the next two bytes in input.
        if (byte == '%' && i + 2 < input.size()) {
            int high = hex_value(static_cast<unsigned char>(input[i + 1]));
            int low = hex_value(static_cast<unsigned char>(input[i + 2]));
            if (high >= 0 && low >= 0) {
                output.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        output.push_back(static_cast<char>(byte));
    }
}

std::string percent_decode(std::string_view input)
{
    std::string output;
    output.reserve(input.size());
    percent_decode(output, input);
    return output;
}

} // namespace platform::url
