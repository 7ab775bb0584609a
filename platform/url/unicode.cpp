#include "platform/url/unicode.h"

#include <cstdint>
#include <cstring>

namespace platform::url::unicode {

// https://encoding.spec.whatwg.org/#utf-8-decoder, for the code point that starts at
// index.
DecodedCodePoint decode_at(std::string_view input, std::size_t index)
{
    auto byte = static_cast<unsigned char>(input[index]);
    // 3. If UTF-8 bytes needed is 0, based on byte:
    //    0x00 to 0x7F: return a code point whose value is byte.
    if (byte < 0x80)
        return { byte, 1 };
    std::size_t bytes_needed;
    char32_t code_point;
    unsigned char lower_boundary = 0x80;
    unsigned char upper_boundary = 0xBF;
    //    0xC2 to 0xDF: set UTF-8 bytes needed to 1; set UTF-8 code point to byte & 0x1F.
    if (byte >= 0xC2 && byte <= 0xDF) {
        bytes_needed = 1;
        code_point = byte & 0x1F;
    }
    //    0xE0 to 0xEF: if byte is 0xE0, set UTF-8 lower boundary to 0xA0; if byte is
    //    0xED, set UTF-8 upper boundary to 0x9F; set UTF-8 bytes needed to 2; set
    //    UTF-8 code point to byte & 0xF.
    else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0)
            lower_boundary = 0xA0;
        if (byte == 0xED)
            upper_boundary = 0x9F;
        bytes_needed = 2;
        code_point = byte & 0xF;
    }
    //    0xF0 to 0xF4: if byte is 0xF0, set UTF-8 lower boundary to 0x90; if byte is
    //    0xF4, set UTF-8 upper boundary to 0x8F; set UTF-8 bytes needed to 3; set
    //    UTF-8 code point to byte & 0x7.
    else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0)
            lower_boundary = 0x90;
        if (byte == 0xF4)
            upper_boundary = 0x8F;
        bytes_needed = 3;
        code_point = byte & 0x7;
    }
    //    Otherwise: return error.
    else {
        return { REPLACEMENT_CHARACTER, 1 };
    }
    std::size_t seen = 0;
    while (seen < bytes_needed) {
        std::size_t position = index + 1 + seen;
        // 4. If byte is not in the range UTF-8 lower boundary to UTF-8 upper boundary,
        //    inclusive: reset the state, restore byte to the stream, return error.
        if (position >= input.size())
            return { REPLACEMENT_CHARACTER, 1 + seen };
        auto next = static_cast<unsigned char>(input[position]);
        if (next < lower_boundary || next > upper_boundary)
            return { REPLACEMENT_CHARACTER, 1 + seen };
        // 5. Set UTF-8 lower boundary to 0x80 and UTF-8 upper boundary to 0xBF.
        lower_boundary = 0x80;
        upper_boundary = 0xBF;
        // 6. Set UTF-8 code point to (UTF-8 code point << 6) | (byte & 0x3F).
        code_point = (code_point << 6) | (next & 0x3F);
        // 7. Increase UTF-8 bytes seen by one.
        ++seen;
    }
    return { code_point, 1 + bytes_needed };
}

bool is_valid_utf8(std::string_view input)
{
    for (std::size_t i = 0; i < input.size();) {
        // ASCII runs, the common case, eight bytes at a time.
        if (i + 8 <= input.size()) {
            std::uint64_t word;
            std::memcpy(&word, input.data() + i, 8);
            if (!(word & 0x8080808080808080u)) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(input[i]) < 0x80) {
            ++i;
            continue;
        }
        auto decoded = decode_at(input, i);
        if (decoded.code_point == REPLACEMENT_CHARACTER && decoded.length != 3)
            return false;
        if (decoded.code_point == REPLACEMENT_CHARACTER && input.substr(i, 3) != "\xEF\xBF\xBD")
            return false;
        i += decoded.length;
    }
    return true;
}

void append_utf8(std::string& output, char32_t code_point)
{
    if (code_point < 0x80) {
        output.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        output.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        output.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        output.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        output.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        output.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        output.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        output.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        output.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        output.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

std::string decode_without_bom(std::string_view input)
{
    std::string output;
    output.reserve(input.size());
    for (std::size_t i = 0; i < input.size();) {
        auto decoded = decode_at(input, i);
        if (decoded.code_point < 0x80)
            output.push_back(static_cast<char>(decoded.code_point));
        else
            append_utf8(output, decoded.code_point);
        i += decoded.length;
    }
    return output;
}

void decode_without_bom_to_utf16(std::u16string& output, std::string_view input)
{
    output.clear();
    output.reserve(input.size());
    for (std::size_t i = 0; i < input.size();) {
        auto decoded = decode_at(input, i);
        if (decoded.code_point < 0x10000) {
            output.push_back(static_cast<char16_t>(decoded.code_point));
        } else {
            char32_t offset = decoded.code_point - 0x10000;
            output.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            output.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        }
        i += decoded.length;
    }
}

std::string_view scalar_values(std::string_view input, std::string& storage)
{
    if (is_valid_utf8(input))
        return input;
    storage = decode_without_bom(input);
    return storage;
}

} // namespace platform::url::unicode
