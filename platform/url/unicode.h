#pragma once

// UTF-8 helpers of platform/ (not for src/): the Encoding Standard's UTF-8 decoder
// and code point iteration over UTF-8 text.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::url::unicode {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool is_valid_utf8(std::string_view);

struct DecodedCodePoint {
    char32_t code_point;
    std::size_t length;
};

// The code point that starts at index; an invalid sequence gives U+FFFD with the
// length of its maximal subpart (at least 1).
DecodedCodePoint decode_at(std::string_view, std::size_t index);

void append_utf8(std::string& output, char32_t code_point);

// Encoding Standard, "UTF-8 decode without BOM": each maximal invalid subpart becomes
// U+FFFD; the result is valid UTF-8.
std::string decode_without_bom(std::string_view);

// The same decoding, to UTF-16: output is replaced by the code units.
void decode_without_bom_to_utf16(std::u16string& output, std::string_view);

// Input as a string of scalar values (what a browser hands the URL parser): input
// itself when it is valid UTF-8, else its decoding without BOM, kept in storage.
std::string_view scalar_values(std::string_view input, std::string& storage);

} // namespace platform::url::unicode
