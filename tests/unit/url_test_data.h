#pragma once

// Loads the web-platform-tests data files of tests/data/wpt for the URL tests.

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace url_test {

// Domains where the host parser, built on libidn2, departs from the URL Standard's
// UTS #46 processing, with what it gives instead (std::nullopt: it refuses them).
// libidn2 checks labels by IDNA2008 (RFC 5892), which disallows symbols that UTS #46
// accepts (U+2020, U+2027, U+2665, U+2603, emoji), and its Unicode tables predate
// Unicode 15.1 (U+1E9E maps to "ss", U+180E and U+206B are not ignored, some
// mappings are missing). The tests check these cases against this list so that a
// change in either direction is seen.
inline const std::map<std::string, std::optional<std::string>>& known_idna_differences()
{
    static const std::map<std::string, std::optional<std::string>> differences {
        { "a\u2020--", std::nullopt },
        { "-\u2020", std::nullopt },
        { "x01234567890123456789012345678901234567890123456789012345678901\u2020", std::nullopt },
        { "www.lookout\u2027net", std::nullopt },
        { "look\u180eout.net", std::nullopt },
        { "look\u206bout.net", std::nullopt },
        { "\u2665.net", std::nullopt },
        { "\u04c0.com", std::nullopt },
        { "\U0002F868.com", std::nullopt },
        { "\u2183.com", std::nullopt },
        { "\u1e9e.com", "ss.com" },
        { "\u1e9e.foo.com", "ss.foo.com" },
        { "\u2603", std::nullopt },
        { "\U0001F6B2.com", std::nullopt },
    };
    return differences;
}

// The URL inputs of the WPT data whose host is one of the domains above: the parser
// refuses them (and URL Pattern refuses a pattern that holds one).
inline bool is_known_idna_difference_url(const std::string& input)
{
    return input == "ftp://%e2%98%83" || input == "https://%e2%98%83" || input == "http://\U0001F6B2.com/";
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
