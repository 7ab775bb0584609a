#include "platform/url/idna.h"
#include "platform/url/punycode.h"
#include "platform/url/unicode.h"

#include <idn2.h>

#include <memory>
#include <vector>

namespace platform::url::idna {

// libidn2 implements IDNA2008 with the UTS #46 mapping. The URL Standard wants UTS #46
// ToASCII with CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off, which accepts
// some labels that IDNA2008 refuses. Labels are therefore handled one at a time:
// ASCII labels are lowercased here (and "xn--" labels checked by decoding them), and
// the others go to libidn2, with a fallback for the refusals that the URL Standard's
// flags switch off (hyphen positions and label length). What libidn2 still refuses
// and UTS #46 allows (symbols that IDNA2008 disallows, such as U+2665) fails.

namespace {

struct Idn2Deleter {
    void operator()(char* p) const noexcept { idn2_free(p); }
};

// The full stops that UTS #46 maps to U+002E: U+3002, U+FF0E and U+FF61.
bool is_label_separator(char32_t c) { return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

bool is_ascii(std::string_view s)
{
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

void ascii_lowercase(std::string& s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
    }
}

bool starts_with_xn(std::string_view s)
{
    return s.size() >= 4 && (s[0] | 0x20) == 'x' && (s[1] | 0x20) == 'n' && s[2] == '-' && s[3] == '-';
}

struct Idn2Result {
    int rc;
    std::string output;
};

Idn2Result call_idn2(std::string_view label, bool be_strict)
{
    std::string input(label);
    char* raw = nullptr;
    int flags = IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT;
    if (be_strict)
        flags |= IDN2_USE_STD3_ASCII_RULES;
    int rc = idn2_to_ascii_8z(input.c_str(), &raw, flags);
    std::unique_ptr<char, Idn2Deleter> owned(raw);
    if (rc != IDN2_OK)
        return { rc, {} };
    return { rc, std::string(owned.get()) };
}

// The label's code points after UTS #46 mapping, from libidn2's A-label.
std::optional<std::u32string> mapped_code_points(std::string_view a_label)
{
    if (!starts_with_xn(a_label)) {
        std::u32string ascii;
        for (char c : a_label)
            ascii.push_back(static_cast<unsigned char>(c));
        return ascii;
    }
    return punycode::decode(a_label.substr(4));
}

// UTS #46 processing of one non-ASCII label, giving its ASCII form.
std::optional<std::string> convert_label(std::string_view label, bool be_strict)
{
    auto whole = call_idn2(label, be_strict);
    if (whole.rc == IDN2_OK)
        return whole.output;
    bool switched_off = whole.rc == IDN2_2HYPHEN || whole.rc == IDN2_HYPHEN_STARTEND || whole.rc == IDN2_TOO_BIG_LABEL;
    if (be_strict || !switched_off)
        return std::nullopt;
    // The refusal was one that CheckHyphens or VerifyDnsLength (both off) would make.
    // Map the label in pieces that each start at an ASCII character (so that no
    // piece holds the hyphens, and a combining mark stays with its base), then
    // encode the whole label.
    std::u32string code_points;
    std::size_t start = 0;
    while (start < label.size()) {
        std::size_t end = start + unicode::decode_at(label, start).length;
        while (end < label.size() && static_cast<unsigned char>(label[end]) >= 0x80)
            end += unicode::decode_at(label, end).length;
        auto piece = label.substr(start, end - start);
        if (is_ascii(piece)) {
            for (char c : piece)
                code_points.push_back(static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c));
        } else {
            auto mapped = call_idn2(piece, be_strict);
            if (mapped.rc != IDN2_OK)
                return std::nullopt;
            auto decoded = mapped_code_points(mapped.output);
            if (!decoded)
                return std::nullopt;
            code_points += *decoded;
        }
        start = end;
    }
    bool all_ascii = true;
    for (char32_t c : code_points)
        all_ascii &= c < 0x80;
    if (all_ascii)
        return std::string(code_points.begin(), code_points.end());
    auto encoded = punycode::encode(code_points);
    if (!encoded)
        return std::nullopt;
    return "xn--" + *encoded;
}

// UTS #46 §4.1 step 4.1 for an ASCII label that starts with "xn--": it must decode,
// hold something beyond ASCII, and be valid as it stands (mapping changes nothing).
bool is_valid_a_label(std::string_view lowercase_label, bool be_strict)
{
    auto decoded = punycode::decode(lowercase_label.substr(4));
    if (!decoded || decoded->empty())
        return false;
    bool all_ascii = true;
    std::string utf8;
    for (char32_t c : *decoded) {
        all_ascii &= c < 0x80;
        unicode::append_utf8(utf8, c);
    }
    if (all_ascii)
        return false;
    auto converted = convert_label(utf8, be_strict);
    return converted && *converted == lowercase_label;
}

} // namespace

std::optional<std::string> to_ascii(std::string_view domain, bool be_strict)
{
    std::string result;
    result.reserve(domain.size() + 8);
    std::size_t label_start = 0;
    std::size_t i = 0;
    auto finish_label = [&](std::string_view label) -> bool {
        if (label.empty())
            return true;
        if (is_ascii(label)) {
            std::string lower(label);
            ascii_lowercase(lower);
            if (starts_with_xn(lower) && !is_valid_a_label(lower, be_strict))
                return false;
            result += lower;
            return true;
        }
        auto converted = convert_label(label, be_strict);
        if (!converted)
            return false;
        result += *converted;
        return true;
    };
    while (i < domain.size()) {
        auto decoded = unicode::decode_at(domain, i);
        if (is_label_separator(decoded.code_point)) {
            if (!finish_label(domain.substr(label_start, i - label_start)))
                return std::nullopt;
            result.push_back('.');
            label_start = i + decoded.length;
        }
        i += decoded.length;
    }
    if (!finish_label(domain.substr(label_start)))
        return std::nullopt;
    return result;
}

} // namespace platform::url::idna
