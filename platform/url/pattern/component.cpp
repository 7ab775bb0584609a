#include "platform/url/pattern/component.h"

namespace platform::url::pattern {

Result<Component> compile_a_component(
    std::string_view input, EncodingCallback encoding_callback, const Options& options)
{
    // 1. Let part list be the result of running parse a pattern string given input,
    //    options, and encoding callback.
    auto part_list = parse_a_pattern_string(input, options, encoding_callback);
    if (!part_list)
        return std::move(part_list).error();
    // 2. Let (regular expression string, name list) be the result of running generate
    //    a regular expression and name list given part list and options.
    auto [regular_expression_string, name_list] = generate_a_regular_expression_and_name_list(*part_list, options);
    // 3. Let flags be an empty string.
    // 4. If options's ignore case is true then set flags to "vi".
    // 5. Otherwise set flags to "v".
    // 6. Let regular expression be RegExpCreate(regular expression string, flags). If
    //    this throws an exception, catch it, and throw a TypeError.
    auto regular_expression
        = RegExp::compile(regular_expression_string, options.ignore_case ? IgnoreCase::Yes : IgnoreCase::No);
    if (!regular_expression)
        return std::move(regular_expression).error();
    Component component { generate_a_pattern_string(*part_list, options), std::move(*regular_expression),
        std::move(name_list), false, {}, false };
    // 7. Let pattern string be the result of running generate a pattern string given
    //    part list and options.
    // 8. Let has regexp groups be false.
    // 9. For each part of part list: if part's type is "regexp", then set has regexp
    //    groups to true.
    for (const auto& part : *part_list) {
        if (part.type == PartType::Regexp)
            component.has_regexp_groups = true;
        if (part.type != PartType::FixedText) {
            component.undefined_when_empty.push_back(
                part.modifier == PartModifier::Optional && part.prefix.empty() && part.suffix.empty());
        }
    }
    component.matches_everything = part_list->size() == 1 && (*part_list)[0].type == PartType::FullWildcard
        && (*part_list)[0].modifier == PartModifier::None && (*part_list)[0].prefix.empty()
        && (*part_list)[0].suffix.empty();
    // 10. Return a new component whose pattern string is pattern string, regular
    //     expression is regular expression, group name list is name list, and has
    //     regexp groups is has regexp groups.
    return component;
}

std::optional<std::vector<std::optional<std::string_view>>> exec_component(
    const Component& component, std::string_view input)
{
    auto captures = component.regular_expression.exec(input);
    if (!captures)
        return captures;
    for (std::size_t i = 0; i < captures->size() && i < component.undefined_when_empty.size(); ++i) {
        if (component.undefined_when_empty[i] && (*captures)[i] && (*captures)[i]->empty())
            (*captures)[i].reset();
    }
    return captures;
}

bool protocol_component_matches_a_special_scheme(const Component& protocol_component)
{
    // 1. Let special scheme list be a list populated with all of the special schemes.
    // 2. For each scheme of special scheme list: let test result be
    //    RegExpBuiltinExec(protocol component's regular expression, scheme); if test
    //    result is not null, then return true.
    for (std::string_view scheme : { "ftp", "file", "http", "https", "ws", "wss" }) {
        if (protocol_component.test(scheme))
            return true;
    }
    // 3. Return false.
    return false;
}

} // namespace platform::url::pattern
