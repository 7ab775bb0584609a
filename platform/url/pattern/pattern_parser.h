/*
 * Declares the pattern-string pipeline. parse_a_pattern_string turns input into a vector of Part
 * under an Options value and an EncodingCallback, reporting failure through Result. That part
 * vector is the input to generate_a_regular_expression_and_name_list and
 * generate_a_pattern_string, and each of them takes an Options value again. default_options,
 * hostname_options and pathname_options are the ready-made Options values.
 */
#pragma once

// URL Pattern Standard, "Parsing pattern strings" and the conversion of a part list
// to a regular expression and back to a pattern string. Private to platform/url.

#include "platform/base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::url::pattern {

// https://urlpattern.spec.whatwg.org/#options
struct Options {
    // Held as a string rather than a char, so it can hold a multi-byte UTF-8 sequence or be empty.
    std::string delimiter_code_point;
    std::string prefix_code_point;
    // Stays off unless a caller or one of the option functions sets it.
    bool ignore_case = false;
};

// https://urlpattern.spec.whatwg.org/#default-options, #hostname-options, #pathname-options
Options default_options();
Options hostname_options();
Options pathname_options();

// https://urlpattern.spec.whatwg.org/#part-type
enum class PartType : std::uint8_t {
    FixedText,
    Regexp,
    SegmentWildcard,
    FullWildcard,
};

// https://urlpattern.spec.whatwg.org/#part-modifier
enum class PartModifier : std::uint8_t {
    None,
    Optional,
    ZeroOrMore,
    OneOrMore,
};

// https://urlpattern.spec.whatwg.org/#part
struct Part {
    // A default-constructed Part is fixed text with no modifier and empty name, prefix and suffix.
    PartType type = PartType::FixedText;
    std::string value;
    PartModifier modifier = PartModifier::None;
    std::string name;
    std::string prefix;
    std::string suffix;
};

// https://urlpattern.spec.whatwg.org/#encoding-callback
using EncodingCallback = Result<std::string> (*)(std::string_view);

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
Result<std::vector<Part>> parse_a_pattern_string(std::string_view input, const Options&, EncodingCallback);

// Pairs a generated regular expression source with the names gathered from the same part list.
struct RegularExpressionAndNameList {
    std::string regular_expression;
    std::vector<std::string> name_list;
};

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
RegularExpressionAndNameList generate_a_regular_expression_and_name_list(const std::vector<Part>&, const Options&);

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_a_pattern_string(const std::vector<Part>&, const Options&);

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_a_pattern_string(std::string_view);

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_a_regexp_string(std::string_view);

// https://urlpattern.spec.whatwg.org/#full-wildcard-regexp-value
inline constexpr std::string_view FULL_WILDCARD_REGEXP_VALUE = ".*";

} // namespace platform::url::pattern
