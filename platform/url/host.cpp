#include "platform/url/host.h"

#include "platform/url/idna.h"
#include "platform/url/percent_encoding.h"
#include "platform/url/unicode.h"

#include <algorithm>
#include <array>
#include <optional>

namespace platform::url {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

unsigned hex_digit_value(char c)
{
    if (is_ascii_digit(c))
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

constexpr std::array<std::uint8_t, 256> build_forbidden_table()
{
    std::array<std::uint8_t, 256> table {};
    // https://url.spec.whatwg.org/#forbidden-host-code-point: U+0000 NULL, U+0009 TAB,
    // U+000A LF, U+000D CR, U+0020 SPACE, U+0023 (#), U+002F (/), U+003A (:),
    // U+003C (<), U+003E (>), U+003F (?), U+0040 (@), U+005B ([), U+005C (\),
    // U+005D (]), U+005E (^), or U+007C (|).
    for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17))
        table[static_cast<unsigned char>(c)] = 1;
    // https://url.spec.whatwg.org/#forbidden-domain-code-point: a forbidden host code
    // point, a C0 control, U+0025 (%), or U+007F DELETE.
    for (unsigned c = 0; c < 256; ++c) {
        if (table[c] || c <= 0x1F || c == '%' || c == 0x7F)
            table[c] |= 2;
    }
    return table;
}

constexpr auto FORBIDDEN = build_forbidden_table();

bool is_forbidden_host_code_point(unsigned char c) { return FORBIDDEN[c] & 1; }

bool is_forbidden_domain_code_point(unsigned char c) { return FORBIDDEN[c] & 2; }

struct IPv4Number {
    std::uint64_t value;
    bool validation_error;
};

// https://url.spec.whatwg.org/#ipv4-number-parser
// Values past 2^32 are clamped: every caller rejects them anyway, and clamping keeps
// long digit strings from overflowing.
std::optional<IPv4Number> parse_ipv4_number(std::string_view input)
{
    // 1. If input is the empty string, then return failure.
    if (input.empty())
        return std::nullopt;
    // 2. Let validationError be false.
    bool validation_error = false;
    // 3. Let R be 10.
    unsigned radix = 10;
    // 4. If input contains at least two code points and the first two code points are
    //    either "0X" or "0x", then: set validationError to true, remove the first two
    //    code points from input, set R to 16.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        validation_error = true;
        input.remove_prefix(2);
        radix = 16;
    }
    // 5. Otherwise, if input contains at least two code points and the first code
    //    point is U+0030 (0), then: set validationError to true, remove the first code
    //    point from input, set R to 8.
    else if (input.size() >= 2 && input[0] == '0') {
        validation_error = true;
        input.remove_prefix(1);
        radix = 8;
    }
    // 6. If input is the empty string, then return (0, true).
    if (input.empty())
        return IPv4Number { 0, true };
    // 7. If input contains a code point that is not a radix-R digit, then return failure.
    // 8. Let output be the mathematical integer value that is represented by input in
    //    radix-R notation, using ASCII hex digits for digits with values 0 through 15.
    std::uint64_t output = 0;
    constexpr std::uint64_t CLAMP = (std::uint64_t(1) << 32) + 1;
    for (char c : input) {
        unsigned digit;
        if (radix == 16) {
            if (!is_ascii_hex_digit(c))
                return std::nullopt;
            digit = hex_digit_value(c);
        } else {
            if (!is_ascii_digit(c))
                return std::nullopt;
            digit = static_cast<unsigned>(c - '0');
            if (digit >= radix)
                return std::nullopt;
        }
        output = std::min(output * radix + digit, CLAMP);
    }
    // 9. Return (output, validationError).
    return IPv4Number { output, validation_error };
}

// Appends input, ASCII lowercased, to output and returns true when input is an ASCII
// domain without "%" whose characters are all allowed in a domain. Returns false with
// output unchanged when input needs the full domain to ASCII (non-ASCII, "%"), and
// false with output grown when it holds a forbidden domain code point (the caller
// then fails).
bool lowercase_plain_ascii_domain(std::string& output, std::string_view input)
{
    for (char c : input) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || byte == '%')
            return false;
    }
    auto start = output.size();
    output.resize(start + input.size());
    char* out = output.data() + start;
    bool forbidden = false;
    for (char c : input) {
        forbidden |= is_forbidden_domain_code_point(static_cast<unsigned char>(c));
        *out++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
    }
    return !forbidden;
}

} // namespace

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input)
{
    // 1. Let parts be the result of strictly splitting input on U+002E (.).
    // 2. If the last item in parts is the empty string, then: if parts's size is 1,
    //    return false; remove the last item from parts.
    if (!input.empty() && input.back() == '.') {
        if (input.size() == 1)
            return false;
        input.remove_suffix(1);
    }
    // 3. Let last be the last item in parts.
    auto dot = input.rfind('.');
    auto last = dot == std::string_view::npos ? input : input.substr(dot + 1);
    // 4. If last is non-empty and contains only ASCII digits, then return true.
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit))
        return true;
    // 5. If parsing last as an IPv4 number does not return failure, then return true.
    //    This is equivalent to checking that last is "0X" or "0x", followed by zero or
    //    more ASCII hex digits.
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')
        && std::all_of(last.begin() + 2, last.end(), is_ascii_hex_digit))
        return true;
    // 6. Return false.
    return false;
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
Result<std::uint32_t> parse_ipv4(std::string_view input)
{
    static const Error INVALID { "invalid IPv4 address" };
    // 1. Let parts be the result of strictly splitting input on U+002E (.).
    // 2. If the last item in parts is the empty string, then: IPv4-empty-part
    //    validation error; if parts's size is greater than 1, then remove the last
    //    item from parts.
    if (input.size() > 1 && input.back() == '.')
        input.remove_suffix(1);
    // 4. Let numbers be an empty list.
    std::uint64_t numbers[4];
    std::size_t count = 0;
    // 5. For each part of parts:
    std::size_t start = 0;
    while (true) {
        auto dot = input.find('.', start);
        auto part = input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // 3. If parts's size is greater than 4, IPv4-too-many-parts validation error,
        //    return failure.
        if (count == 4)
            return INVALID;
        // 5.1. Let result be the result of parsing part.
        // 5.2. If result is failure, IPv4-non-numeric-part validation error, return failure.
        auto result = parse_ipv4_number(part);
        if (!result)
            return INVALID;
        // 5.4. Append result[0] to numbers.
        numbers[count++] = result->value;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // 7. If any but the last item in numbers is greater than 255, then return failure.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return INVALID;
    }
    // 8. If the last item in numbers is greater than or equal to 256^(5 − numbers's
    //    size), then return failure.
    if (numbers[count - 1] >= (std::uint64_t(1) << (8 * (5 - count))))
        return INVALID;
    // 9. Let ipv4 be the last item in numbers.
    std::uint64_t ipv4 = numbers[count - 1];
    // 10. Remove the last item from numbers.
    // 11. Let counter be 0.
    // 12. For each n of numbers: increment ipv4 by n × 256^(3 − counter); increment
    //     counter by 1.
    for (std::size_t counter = 0; counter + 1 < count; ++counter)
        ipv4 += numbers[counter] << (8 * (3 - counter));
    // 13. Return ipv4.
    return static_cast<std::uint32_t>(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv6-parser
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input)
{
    static const Error INVALID { "invalid IPv6 address" };
    // 1. Let address be a new IPv6 address whose IPv6 pieces are all 0.
    std::array<std::uint16_t, 8> address {};
    // 2. Let pieceIndex be 0.
    std::size_t piece_index = 0;
    // 3. Let compress be null.
    std::optional<std::size_t> compress;
    // 4. Let pointer be a pointer for input.
    std::size_t pointer = 0;
    auto c = [&]() -> int { return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1; };

    // 5. If c is U+003A (:), then:
    if (c() == ':') {
        // 5.1. If remaining does not start with U+003A (:), IPv6-invalid-compression
        //      validation error, return failure.
        if (pointer + 1 >= input.size() || input[pointer + 1] != ':')
            return INVALID;
        // 5.2. Increase pointer by 2.
        pointer += 2;
        // 5.3. Increase pieceIndex by 1 and then set compress to pieceIndex.
        ++piece_index;
        compress = piece_index;
    }

    // 6. While c is not the EOF code point:
    while (c() != -1) {
        // 6.1. If pieceIndex is 8, IPv6-too-many-pieces validation error, return failure.
        if (piece_index == 8)
            return INVALID;
        // 6.2. If c is U+003A (:), then: if compress is non-null, IPv6-multiple-compression
        //      validation error, return failure; increase pointer and pieceIndex by 1, set
        //      compress to pieceIndex, and then continue.
        if (c() == ':') {
            if (compress)
                return INVALID;
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        // 6.3. Let value and length be 0.
        unsigned value = 0;
        std::size_t length = 0;
        // 6.4. While length is less than 4 and c is an ASCII hex digit, set value to
        //      value × 0x10 + c interpreted as hexadecimal number, and increase pointer
        //      and length by 1.
        while (length < 4 && c() != -1 && is_ascii_hex_digit(static_cast<char>(c()))) {
            value = value * 0x10 + hex_digit_value(static_cast<char>(c()));
            ++pointer;
            ++length;
        }
        // 6.5. If c is U+002E (.), then:
        if (c() == '.') {
            // 6.5.1. If length is 0, IPv4-in-IPv6-invalid-code-point validation error,
            //        return failure.
            if (length == 0)
                return INVALID;
            // 6.5.2. Decrease pointer by length.
            pointer -= length;
            // 6.5.3. If pieceIndex is greater than 6, IPv4-in-IPv6-too-many-pieces
            //        validation error, return failure.
            if (piece_index > 6)
                return INVALID;
            // 6.5.4. Let numbersSeen be 0.
            int numbers_seen = 0;
            // 6.5.5. While c is not the EOF code point:
            while (c() != -1) {
                // 6.5.5.1. Let ipv4Piece be null.
                std::optional<unsigned> ipv4_piece;
                // 6.5.5.2. If numbersSeen is greater than 0, then: if c is a U+002E (.)
                //          and numbersSeen is less than 4, then increase pointer by 1;
                //          otherwise, validation error, return failure.
                if (numbers_seen > 0) {
                    if (c() == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return INVALID;
                }
                // 6.5.5.3. If c is not an ASCII digit, validation error, return failure.
                if (c() == -1 || !is_ascii_digit(static_cast<char>(c())))
                    return INVALID;
                // 6.5.5.4. While c is an ASCII digit:
                while (c() != -1 && is_ascii_digit(static_cast<char>(c()))) {
                    // 1. Let number be c interpreted as decimal number.
                    unsigned number = static_cast<unsigned>(c() - '0');
                    // 2. If ipv4Piece is null, then set ipv4Piece to number. Otherwise, if
                    //    ipv4Piece is 0, validation error, return failure. Otherwise, set
                    //    ipv4Piece to ipv4Piece × 10 + number.
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return INVALID;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    // 3. If ipv4Piece is greater than 255, validation error, return failure.
                    if (*ipv4_piece > 255)
                        return INVALID;
                    // 4. Increase pointer by 1.
                    ++pointer;
                }
                // 6.5.5.5. Set address[pieceIndex] to address[pieceIndex] × 0x100 + ipv4Piece.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                // 6.5.5.6. Increase numbersSeen by 1.
                ++numbers_seen;
                // 6.5.5.7. If numbersSeen is 2 or 4, then increase pieceIndex by 1.
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            // 6.5.6. If numbersSeen is not 4, validation error, return failure.
            if (numbers_seen != 4)
                return INVALID;
            // 6.5.7. Break.
            break;
        }
        // 6.6. Otherwise, if c is U+003A (:): increase pointer by 1; if c is the EOF code
        //      point, validation error, return failure.
        if (c() == ':') {
            ++pointer;
            if (c() == -1)
                return INVALID;
        }
        // 6.7. Otherwise, if c is not the EOF code point, validation error, return failure.
        else if (c() != -1) {
            return INVALID;
        }
        // 6.8. Set address[pieceIndex] to value.
        address[piece_index] = static_cast<std::uint16_t>(value);
        // 6.9. Increase pieceIndex by 1.
        ++piece_index;
    }

    // 7. If compress is non-null, then:
    if (compress) {
        // 7.1. Let swaps be pieceIndex − compress.
        std::size_t swaps = piece_index - *compress;
        // 7.2. Set pieceIndex to 7.
        piece_index = 7;
        // 7.3. While pieceIndex is not 0 and swaps is greater than 0, swap
        //      address[pieceIndex] with address[compress + swaps − 1], and then decrease
        //      both pieceIndex and swaps by 1.
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    }
    // 8. Otherwise, if compress is null and pieceIndex is not 8, validation error,
    //    return failure.
    else if (piece_index != 8) {
        return INVALID;
    }
    // 9. Return address.
    return address;
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
void serialize_ipv4(std::string& output, std::uint32_t address)
{
    // 1. Let output be the empty string. 2. Let n be the value of address.
    // 3. For each i in the range 1 to 4, inclusive: prepend n % 256, serialised, to
    //    output; unless i is 4, prepend U+002E (.); set n to floor(n / 256).
    for (int shift = 24; shift >= 0; shift -= 8) {
        output += std::to_string((address >> shift) & 0xFF);
        if (shift)
            output.push_back('.');
    }
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
void serialize_ipv6(std::string& output, const std::array<std::uint16_t, 8>& address)
{
    // 2. Let compress be an index to the first IPv6 piece in the first longest
    //    sequences of address's IPv6 pieces that are 0. If there is no sequence of
    //    address's IPv6 pieces that are 0 that is longer than 1, then set compress to null.
    std::optional<std::size_t> compress;
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0)
            ++end;
        if (end - i > longest) {
            longest = end - i;
            compress = i;
        }
        i = end;
    }
    // 3. Let ignore0 be false.
    bool ignore0 = false;
    // 4. For each pieceIndex in the range 0 to 7, inclusive:
    for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
        // 4.1. If ignore0 is true and address[pieceIndex] is 0, then continue.
        if (ignore0 && address[piece_index] == 0)
            continue;
        // 4.2. Otherwise, if ignore0 is true, set ignore0 to false.
        ignore0 = false;
        // 4.3. If compress is pieceIndex, then: let separator be "::" if pieceIndex is
        //      0, and U+003A (:) otherwise; append separator to output; set ignore0 to
        //      true and continue.
        if (compress == piece_index) {
            output += piece_index == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        // 4.4. Append address[pieceIndex], represented as the shortest possible
        //      lowercase hexadecimal number, to output.
        static constexpr char HEX[] = "0123456789abcdef";
        char digits[4];
        int count = 0;
        unsigned piece = address[piece_index];
        do {
            digits[count++] = HEX[piece & 0xF];
            piece >>= 4;
        } while (piece);
        while (count)
            output.push_back(digits[--count]);
        // 4.5. If pieceIndex is not 7, then append U+003A (:) to output.
        if (piece_index != 7)
            output.push_back(':');
    }
}

// https://url.spec.whatwg.org/#concept-domain-to-ascii
Result<std::string> domain_to_ascii(std::string_view domain, BeStrict be_strict)
{
    static const Error INVALID { "invalid host" };
    std::string result;
    // 1. If beStrict is false and domain is an ASCII string, this step is equivalent
    //    to ASCII lowercasing domain. Otherwise let result be the result of running
    //    Unicode ToASCII with domain_name set to domain, CheckHyphens set to beStrict,
    //    CheckBidi set to true, CheckJoiners set to true, UseSTD3ASCIIRules set to
    //    beStrict, Transitional_Processing set to false, VerifyDnsLength set to
    //    beStrict, and IgnoreInvalidPunycode set to false.
    bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && be_strict == BeStrict::No) {
        result.resize(domain.size());
        std::transform(domain.begin(), domain.end(), result.begin(),
            [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; });
    } else {
        // The whole domain goes to UTS #46 as counted UTF-16, so that a U+0000 is
        // processed (and refused below) like any other code point, wherever it is.
        // Invalid UTF-8 becomes U+FFFD, which UTS #46 disallows.
        thread_local std::u16string utf16;
        unicode::decode_without_bom_to_utf16(utf16, domain);
        // 2. If result is a failure value, domain-to-ASCII validation error, return failure.
        auto converted = idna::to_ascii(utf16, be_strict == BeStrict::Yes);
        if (!converted)
            return INVALID;
        result = std::move(*converted);
    }
    // 3. If result is the empty string, domain-to-ASCII validation error, return failure.
    if (result.empty())
        return INVALID;
    // 4. If result contains a forbidden domain code point, domain-invalid-code-point
    //    validation error, return failure.
    for (char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return INVALID;
    }
    return result;
}

// https://url.spec.whatwg.org/#concept-host-parser
Result<void> parse_host(std::string& output, std::string_view input, IsOpaque is_opaque)
{
    // 1. If input starts with U+005B ([), then: if input does not end with U+005D (]),
    //    IPv6-unclosed validation error, return failure; return the result of IPv6
    //    parsing input with its leading U+005B ([) and trailing U+005D (]) removed.
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2)
            return Error("invalid IPv6 address");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::move(address).error();
        output.push_back('[');
        serialize_ipv6(output, *address);
        output.push_back(']');
        return {};
    }

    // 2. If isOpaque is true, then return the result of opaque-host parsing input.
    if (is_opaque == IsOpaque::Yes) {
        // https://url.spec.whatwg.org/#concept-opaque-host-parser
        // 1. If input contains a forbidden host code point, host-invalid-code-point
        //    validation error, return failure.
        for (char c : input) {
            if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
                return Error("invalid host");
        }
        // 4. Return the result of running UTF-8 percent-encode on input using the C0
        //    control percent-encode set.
        percent_encode_after_encoding(output, input, PercentEncodeSet::C0Control);
        return {};
    }

    // 3. Assert: input is not the empty string.
    // The common case, an ASCII domain without percent escapes, is
    // handled in place: domain to ASCII is then ASCII lowercasing (see there).
    if (auto start = output.size(); lowercase_plain_ascii_domain(output, input)) {
        auto domain = std::string_view(output).substr(start);
        if (domain.empty() || !ends_in_a_number(domain))
            return {};
        auto address = parse_ipv4(domain);
        output.resize(start);
        if (!address)
            return std::move(address).error();
        serialize_ipv4(output, *address);
        return {};
    } else if (output.size() != start) {
        output.resize(start);
        return Error("invalid host");
    }

    // 4. Let domain be the result of running UTF-8 decode without BOM on the
    //    percent-decoding of input.
    // 5. Let asciiDomain be the result of running domain to ASCII with domain and false.
    // 6. If asciiDomain is failure, then return failure.
    auto ascii_domain
        = input.find('%') == std::string_view::npos ? domain_to_ascii(input) : domain_to_ascii(percent_decode(input));
    if (!ascii_domain)
        return std::move(ascii_domain).error();

    // 7. If asciiDomain ends in a number, then return the result of IPv4 parsing
    //    asciiDomain.
    if (ends_in_a_number(*ascii_domain)) {
        auto address = parse_ipv4(*ascii_domain);
        if (!address)
            return std::move(address).error();
        serialize_ipv4(output, *address);
        return {};
    }

    // 8. Return asciiDomain.
    output += *ascii_domain;
    return {};
}

} // namespace platform::url
