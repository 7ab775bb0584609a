#pragma once

// URL Standard, "Percent-encoded bytes": the percent-encode sets and the
// percent-encoding and percent-decoding of strings.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::url {

// URL Standard, the percent-encode sets. Each set contains the code points of the
// set it is built on, as the standard defines them.
enum class PercentEncodeSet : std::uint8_t {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    Component,
    ApplicationXWWWFormUrlencoded,
};

enum class SpaceAsPlus : bool {
    No,
    Yes,
};

// URL Standard, "percent-encode after encoding" with UTF-8 as the encoding: appends
// the percent-encoding of input to output. The input is UTF-8; each byte of a
// multi-byte sequence is percent-encoded on its own, which is the same as encoding
// the code point.
void percent_encode_after_encoding(
    std::string& output, std::string_view input, PercentEncodeSet, SpaceAsPlus = SpaceAsPlus::No);
std::string percent_encode_after_encoding(std::string_view input, PercentEncodeSet, SpaceAsPlus = SpaceAsPlus::No);

// URL Standard, "UTF-8 percent-encode" of a single byte of the input.
void utf8_percent_encode_byte(std::string& output, unsigned char byte, PercentEncodeSet);

// URL Standard, "percent-decode" a byte sequence: "%" followed by two hexadecimal
// digits becomes that byte; anything else is kept.
std::string percent_decode(std::string_view input);
void percent_decode(std::string& output, std::string_view input);

} // namespace platform::url
