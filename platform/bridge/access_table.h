#pragma once

// The command access table: for each command that pages may call, the grants
// under which a call is admitted (which kind of page, in which windows).

#include "platform/base/result.h"
#include "platform/url/url.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::bridge {

// How the bridge classes the page that made a call: one of the shell's own pages
// (Local), or any other page, with its full URL (Remote).
class RequestOrigin {
public:
    static RequestOrigin local() { return RequestOrigin(); }
    static RequestOrigin remote(url::URL url) { return RequestOrigin(std::move(url)); }

    bool is_local() const { return !m_url.has_value(); }
    // The page's URL; nullptr for a Local origin.
    const url::URL* url() const { return m_url ? &*m_url : nullptr; }

private:
    RequestOrigin() = default;
    explicit RequestOrigin(url::URL url)
        : m_url(std::move(url))
    {
    }

    std::optional<url::URL> m_url;
};

struct CompiledGlob;
struct CompiledUrlPattern;

// A glob pattern over labels ("main", "quick-*"), kept with its text.
class LabelPattern {
public:
    static Result<LabelPattern> compile(std::string text);

    const std::string& text() const { return m_text; }
    bool matches(std::string_view label) const;

private:
    LabelPattern(std::string text, std::shared_ptr<const CompiledGlob> compiled);

    std::string m_text;
    std::shared_ptr<const CompiledGlob> m_compiled;
};

// Where a grant admits calls from: the shell's own pages, or remote pages whose
// URL a URL pattern accepts.
class GrantOrigin {
public:
    static GrantOrigin local() { return GrantOrigin(); }

    // Compiles `pattern_text` as a URL Pattern constructor string, except that a
    // search or hash component that is missing or empty becomes "*", and so does a
    // pathname component that is missing, empty or exactly "/": an origin followed
    // by "/*" then accepts any path, query and fragment under that origin.
    static Result<GrantOrigin> remote(std::string pattern_text);

    bool is_local() const { return m_pattern == nullptr; }
    // The pattern's text; empty for a Local origin.
    const std::string& pattern_text() const { return m_pattern_text; }

    // A Local grant matches only a Local call; a Remote grant only a Remote call
    // whose URL its pattern accepts.
    bool matches(const RequestOrigin& origin) const;

private:
    GrantOrigin() = default;

    std::string m_pattern_text;
    std::shared_ptr<const CompiledUrlPattern> m_pattern;
};

// One admission rule of a command. Copies share the compiled patterns, which
// never change once built.
struct CommandGrant {
    GrantOrigin origin = GrantOrigin::local();
    std::vector<LabelPattern> window_labels {};
    std::vector<LabelPattern> webview_labels {};
    // Key into CommandAccessTable::command_scopes.
    std::optional<std::uint64_t> scope_key {};

    // The origin matches, and some web-view label pattern matches the web view's
    // label or some window label pattern the window's.
    bool admits(const RequestOrigin& origin, std::string_view window_label, std::string_view webview_label) const;
};

// Compiles each of `texts` as a label pattern.
Result<std::vector<LabelPattern>> compile_label_patterns(std::span<const std::string_view> texts);

// Values that narrow what an admitted command may touch.
struct ScopeValues {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// Command name -> its grants in table order; names in byte order.
using GrantRows = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct CommandAccessTable {
    GrantRows allowed;
    GrantRows denied;
    std::map<std::uint64_t, ScopeValues> command_scopes;
    // Facility name -> scope values that hold for all its commands.
    std::map<std::string, ScopeValues> global_scopes;
    // The application's own commands go through the table too, from every page.
    bool app_commands_checked = false;
};

} // namespace platform::bridge
