#pragma once

// URL Pattern Standard (https://urlpattern.spec.whatwg.org/): platform::url::pattern::URLPattern.
//
// A pattern is compiled once (from a constructor string such as
// "https://kestrafelapp.com/*", or from a URLPatternInit) into one regular
// expression per component; test() then runs them on a parsed URL without
// allocating. A compiled URLPattern is immutable and may be used from any thread
// at the same time; copies share the compiled expressions.
//
// Compile failures carry a stable text, e.g. "invalid pattern", "invalid hostname",
// "relative pattern without a base URL", "invalid regular expression: ...".

#include "platform/base/result.h"
#include "platform/url/pattern/component.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::url {
class URL;
}

namespace platform::url::pattern {

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterninit: each member absent
// (std::nullopt) or a string; base_url is "baseURL".
struct URLPatternInit {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
    std::optional<std::string> base_url;

    bool operator==(const URLPatternInit&) const = default;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternoptions
struct URLPatternOptions {
    bool ignore_case = false;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterncomponentresult: the groups
// in the order of the pattern; a group that took no part holds std::nullopt.
struct URLPatternComponentResult {
    std::string input;
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

// https://urlpattern.spec.whatwg.org/#typedefdef-urlpatterninput
using URLPatternInput = std::variant<std::string, URLPatternInit>;

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternresult
struct URLPatternResult {
    std::vector<URLPatternInput> inputs;
    URLPatternComponentResult protocol;
    URLPatternComponentResult username;
    URLPatternComponentResult password;
    URLPatternComponentResult hostname;
    URLPatternComponentResult port;
    URLPatternComponentResult pathname;
    URLPatternComponentResult search;
    URLPatternComponentResult hash;
};

// The command-access tweak applied to a pattern before it is compiled: a search or
// hash component that is missing or empty becomes "*", and a pathname component
// that is missing, empty or exactly "/" becomes "*". So "https://host/*" fixes the
// scheme and the host and accepts any path, query and fragment.
void wildcard_unset_components(URLPatternInit&);

class URLPattern {
public:
    // https://urlpattern.spec.whatwg.org/#parse-a-constructor-string: the init that a
    // constructor string stands for, so that a caller can patch it before compiling.
    static Result<URLPatternInit> parse_constructor_string(std::string_view);

    // https://urlpattern.spec.whatwg.org/#url-pattern-create from a constructor string
    // (which then must name a protocol), optionally against a base URL.
    static Result<URLPattern> compile(std::string_view constructor_string, URLPatternOptions = {});
    static Result<URLPattern> compile(
        std::string_view constructor_string, std::string_view base_url, URLPatternOptions = {});
    // The same from an init dictionary.
    static Result<URLPattern> compile(const URLPatternInit&, URLPatternOptions = {});

    // Whether a parsed URL matches every component. Allocates nothing.
    bool test(const URL&) const;
    // URLPattern.test(): an input string (parsed against the optional base URL; an
    // unparsable URL does not match) or an init. Fails only where the standard throws
    // (an init together with a base URL).
    Result<bool> test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
    Result<bool> test(const URLPatternInit&, std::optional<std::string_view> base_url = std::nullopt) const;

    // URLPattern.exec(): the component results, or std::nullopt when it does not match.
    std::optional<URLPatternResult> exec(const URL&) const;
    Result<std::optional<URLPatternResult>> exec(
        std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
    Result<std::optional<URLPatternResult>> exec(
        const URLPatternInit&, std::optional<std::string_view> base_url = std::nullopt) const;

    // The components' pattern strings (URLPattern's getters).
    const std::string& protocol() const { return m_protocol.pattern_string; }
    const std::string& username() const { return m_username.pattern_string; }
    const std::string& password() const { return m_password.pattern_string; }
    const std::string& hostname() const { return m_hostname.pattern_string; }
    const std::string& port() const { return m_port.pattern_string; }
    const std::string& pathname() const { return m_pathname.pattern_string; }
    const std::string& search() const { return m_search.pattern_string; }
    const std::string& hash() const { return m_hash.pattern_string; }
    bool has_regexp_groups() const;

private:
    struct Inputs;
    std::optional<URLPatternResult> match(const Inputs&, std::vector<URLPatternInput> inputs) const;

    Component m_protocol;
    Component m_username;
    Component m_password;
    Component m_hostname;
    Component m_port;
    Component m_pathname;
    Component m_search;
    Component m_hash;
};

} // namespace platform::url::pattern
