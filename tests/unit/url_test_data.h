#pragma once

// Loads the web-platform-tests data files of tests/data/wpt for the URL tests.

#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace url_test {

// The toascii.json inputs whose UTS #46 mapping changed in Unicode 15.1: ICU before
// 74 (Unicode 15.0, as Debian 12's ICU 72) gives the older answer, so the test
// checks them only where the system's ICU knows 15.1.
inline bool needs_unicode_15_1(const std::string& input)
{
    static const std::set<std::string> inputs { "look\u180eout.net", "look\u206bout.net", "\u04c0.com",
        "\U0002F868.com", "\u2183.com", "\u1e9e.com", "\u1e9e.foo.com" };
    return inputs.count(input) > 0;
}

// The files are JSON as JavaScript reads it: a "\uD800" escape without its pair is
// a lone surrogate, which a JavaScript string holds and the URL APIs (USVString)
// turn into U+FFFD. nlohmann refuses such escapes, so they are rewritten to
// "\uFFFD" before parsing, which is what the APIs under test see.
inline std::string replace_lone_surrogates(const std::string& text)
{
    auto hex_at = [&](std::size_t i) -> int {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
            return -1;
        try {
            return std::stoi(text.substr(i + 2, 4), nullptr, 16);
        } catch (const std::exception&) {
            return -1;
        }
    };
    std::string output;
    output.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            output += "\\\\";
            i += 2;
            continue;
        }
        int unit = hex_at(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            int next = hex_at(i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                output.append(text, i, 12);
                i += 12;
                continue;
            }
            output += "\\uFFFD";
            i += 6;
            continue;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            output += "\\uFFFD";
            i += 6;
            continue;
        }
        output.push_back(text[i++]);
    }
    return output;
}

inline nlohmann::json load_wpt(const std::string& name)
{
    std::ifstream file(std::string(KESTRAFEL_TEST_DATA_DIR) + "/wpt/" + name, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + name);
    std::stringstream content;
    content << file.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogates(content.str()));
}

} // namespace url_test
