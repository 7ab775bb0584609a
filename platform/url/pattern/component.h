#pragma once

// URL Pattern Standard, "component": one compiled part of a URL pattern (its pattern
// string, regular expression and group names). Private to platform/url.

#include "platform/base/result.h"
#include "platform/url/pattern/pattern_parser.h"
#include "platform/url/pattern/regexp.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::url::pattern {

// https://urlpattern.spec.whatwg.org/#component
struct Component {
    std::string pattern_string;
    RegExp regular_expression;
    std::vector<std::string> group_name_list;
    bool has_regexp_groups = false;
    // Per group: the part is "(X)?" alone. ECMAScript refuses an empty iteration of a
    // quantified group, so such a group that PCRE2 reports as matching the empty
    // string did not take part ("undefined") in ECMAScript's answer.
    std::vector<bool> undefined_when_empty;
    // The pattern is a lone "*": every input matches, so matching skips the
    // expression (the group "0" then holds the whole input).
    bool matches_everything = false;

    bool test(std::string_view input) const { return matches_everything || regular_expression.test(input); }
};

// https://urlpattern.spec.whatwg.org/#compile-a-component
Result<Component> compile_a_component(std::string_view input, EncodingCallback, const Options&);

// RegExpBuiltinExec on the component's expression: the captures, with ECMAScript's
// answer for optional groups (see undefined_when_empty).
std::optional<std::vector<std::optional<std::string_view>>> exec_component(const Component&, std::string_view input);

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_a_special_scheme(const Component&);

} // namespace platform::url::pattern
