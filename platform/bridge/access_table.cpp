#include "platform/bridge/access_table.h"

#include "platform/url/glob.h"
#include "platform/url/pattern/url_pattern.h"
#include "platform/url/url.h"

namespace platform::bridge {

struct CompiledGlob {
    url::Glob glob;
};

struct CompiledUrlPattern {
    url::pattern::URLPattern pattern;
};

LabelPattern::LabelPattern(std::string text, std::shared_ptr<const CompiledGlob> compiled)
    : m_text(std::move(text))
    , m_compiled(std::move(compiled))
{
}

Result<LabelPattern> LabelPattern::compile(std::string text)
{
    auto glob = url::Glob::compile(text);
    if (!glob)
        return std::move(glob).error();
    auto compiled = std::make_shared<const CompiledGlob>(CompiledGlob { std::move(*glob) });
    return LabelPattern(std::move(text), std::move(compiled));
}

bool LabelPattern::matches(std::string_view label) const { return m_compiled->glob.matches(label); }

Result<std::vector<LabelPattern>> compile_label_patterns(std::span<const std::string_view> texts)
{
    std::vector<LabelPattern> patterns;
    patterns.reserve(texts.size());
    for (std::string_view text : texts) {
        auto pattern = LabelPattern::compile(std::string(text));
        if (!pattern)
            return std::move(pattern).error();
        patterns.push_back(std::move(*pattern));
    }
    return patterns;
}

Result<GrantOrigin> GrantOrigin::remote(std::string pattern_text)
{
    // URL Pattern Standard, "parse a constructor string"; the grant's defaults are
    // applied to the init before the pattern is compiled.
    auto init = url::pattern::URLPattern::parse_constructor_string(pattern_text);
    if (!init)
        return std::move(init).error();
    // URL Pattern Standard, "create", step 2.2: a constructor string without a
    // protocol is relative, and a grant has no base URL to resolve it against.
    // Accepting it would leave the protocol a wildcard and admit any site.
    if (!init->protocol)
        return Error("relative pattern without a base URL");
    url::pattern::wildcard_unset_components(*init);
    auto pattern = url::pattern::URLPattern::compile(*init);
    if (!pattern)
        return std::move(pattern).error();

    GrantOrigin origin;
    origin.m_pattern_text = std::move(pattern_text);
    origin.m_pattern = std::make_shared<const CompiledUrlPattern>(CompiledUrlPattern { std::move(*pattern) });
    return origin;
}

bool GrantOrigin::matches(const RequestOrigin& origin) const
{
    if (is_local())
        return origin.is_local();
    const url::URL* url = origin.url();
    return url && m_pattern->pattern.test(*url);
}

bool CommandGrant::admits(
    const RequestOrigin& request, std::string_view window_label, std::string_view webview_label) const
{
    if (!origin.matches(request))
        return false;
    for (const LabelPattern& pattern : webview_labels) {
        if (pattern.matches(webview_label))
            return true;
    }
    for (const LabelPattern& pattern : window_labels) {
        if (pattern.matches(window_label))
            return true;
    }
    return false;
}

} // namespace platform::bridge
