#include "platform/url/pattern/url_pattern.h"

#include "platform/url/parser.h"
#include "platform/url/pattern/canonicalization.h"
#include "platform/url/pattern/constructor_string_parser.h"
#include "platform/url/pattern/init.h"
#include "platform/url/url.h"

#include <charconv>

namespace platform::url::pattern {

void wildcard_unset_components(URLPatternInit& init)
{
    if (!init.search || init.search->empty())
        init.search = "*";
    if (!init.hash || init.hash->empty())
        init.hash = "*";
    if (!init.pathname || init.pathname->empty() || *init.pathname == "/")
        init.pathname = "*";
}

Result<URLPatternInit> URLPattern::parse_constructor_string(std::string_view input)
{
    return parse_a_constructor_string(input);
}

namespace {

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_an_ipv6_address(std::string_view input)
{
    // 1. If input's code point length is less than 2, then return false.
    if (input.size() < 2)
        return false;
    // 2. Let input code points be input interpreted as a list of code points.
    // 3. If input code points[0] is U+005B ([), then return true.
    if (input[0] == '[')
        return true;
    // 4. If input code points[0] is U+007B ({) and input code points[1] is U+005B ([),
    //    then return true.
    if (input[0] == '{' && input[1] == '[')
        return true;
    // 5. If input code points[0] is U+005C (\) and input code points[1] is U+005B ([),
    //    then return true.
    if (input[0] == '\\' && input[1] == '[')
        return true;
    // 6. Return false.
    return false;
}

Options with_ignore_case(Options options, bool ignore_case)
{
    options.ignore_case = ignore_case;
    return options;
}

} // namespace

Result<URLPattern> URLPattern::compile(std::string_view constructor_string, URLPatternOptions options)
{
    // https://urlpattern.spec.whatwg.org/#url-pattern-create, input a string:
    // 1. Set init to the result of running parse a constructor string given input.
    auto init = parse_a_constructor_string(constructor_string);
    if (!init)
        return std::move(init).error();
    // 2. If baseURL is null and init["protocol"] does not exist, then throw a TypeError.
    if (!init->protocol)
        return Error("relative pattern without a base URL");
    return compile(*init, options);
}

Result<URLPattern> URLPattern::compile(
    std::string_view constructor_string, std::string_view base_url, URLPatternOptions options)
{
    auto init = parse_a_constructor_string(constructor_string);
    if (!init)
        return std::move(init).error();
    // 3. If baseURL is not null, set init["baseURL"] to baseURL.
    init->base_url = std::string(base_url);
    return compile(*init, options);
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create
Result<URLPattern> URLPattern::compile(const URLPatternInit& init, URLPatternOptions options)
{
    // 4. Let processedInit be the result of process a URLPatternInit given init,
    //    "pattern", null, null, null, null, null, null, null, and null.
    auto processed_init = process_a_urlpatterninit(init, InitType::Pattern, {});
    if (!processed_init)
        return std::move(processed_init).error();
    // 5. For each componentName of « "protocol", "username", "password", "hostname",
    //    "port", "pathname", "search", "hash" »: if processedInit[componentName] does
    //    not exist, then set processedInit[componentName] to "*".
    for (auto* component :
        { &processed_init->protocol, &processed_init->username, &processed_init->password, &processed_init->hostname,
            &processed_init->port, &processed_init->pathname, &processed_init->search, &processed_init->hash }) {
        if (!*component)
            *component = "*";
    }
    // 6. If processedInit["protocol"] is a special scheme and processedInit["port"] is
    //    a string which represents its corresponding default port in radix-10 using
    //    ASCII digits then set processedInit["port"] to the empty string.
    if (auto default_port = special_scheme_default_port(*processed_init->protocol);
        default_port >= 0 && *processed_init->port == std::to_string(default_port))
        processed_init->port = "";

    // 7. Let urlPattern be a new URL pattern.
    URLPattern url_pattern;
    auto assign = [](Component& target, Result<Component> compiled) -> Result<void> {
        if (!compiled)
            return std::move(compiled).error();
        target = std::move(*compiled);
        return {};
    };
    // 8. Set urlPattern's protocol component to the result of compiling a component
    //    given processedInit["protocol"], canonicalize a protocol, and default options.
    if (auto result = assign(url_pattern.m_protocol,
            compile_a_component(*processed_init->protocol, canonicalize_a_protocol, default_options()));
        !result)
        return std::move(result).error();
    // 9. Set urlPattern's username component to the result of compiling a component
    //    given processedInit["username"], canonicalize a username, and default options.
    if (auto result = assign(url_pattern.m_username,
            compile_a_component(*processed_init->username, canonicalize_a_username, default_options()));
        !result)
        return std::move(result).error();
    // 10. Set urlPattern's password component to the result of compiling a component
    //     given processedInit["password"], canonicalize a password, and default options.
    if (auto result = assign(url_pattern.m_password,
            compile_a_component(*processed_init->password, canonicalize_a_password, default_options()));
        !result)
        return std::move(result).error();
    // 11. If the result running hostname pattern is an IPv6 address given
    //     processedInit["hostname"] is true, then set urlPattern's hostname component
    //     to the result of compiling a component given processedInit["hostname"],
    //     canonicalize an IPv6 hostname, and hostname options.
    // 12. Otherwise, set urlPattern's hostname component to the result of compiling a
    //     component given processedInit["hostname"], canonicalize a hostname, and
    //     hostname options.
    auto hostname_callback = hostname_pattern_is_an_ipv6_address(*processed_init->hostname)
        ? canonicalize_an_ipv6_hostname
        : canonicalize_a_hostname;
    if (auto result = assign(url_pattern.m_hostname,
            compile_a_component(*processed_init->hostname, hostname_callback, hostname_options()));
        !result)
        return std::move(result).error();
    // 13. Set urlPattern's port component to the result of compiling a component given
    //     processedInit["port"], canonicalize a port, and default options.
    if (auto result = assign(
            url_pattern.m_port, compile_a_component(*processed_init->port, canonicalize_a_port, default_options()));
        !result)
        return std::move(result).error();
    // 14. Let compileOptions be a copy of the default options with the ignore case
    //     property set to options["ignoreCase"].
    auto compile_options = with_ignore_case(default_options(), options.ignore_case);
    // 15. If the result of running protocol component matches a special scheme given
    //     urlPattern's protocol component is true, then: let pathCompileOptions be copy
    //     of the pathname options with the ignore case property set to
    //     options["ignoreCase"]; set urlPattern's pathname component to the result of
    //     compiling a component given processedInit["pathname"], canonicalize a
    //     pathname, and pathCompileOptions.
    // 16. Otherwise set urlPattern's pathname component to the result of compiling a
    //     component given processedInit["pathname"], canonicalize an opaque pathname,
    //     and compileOptions.
    auto pathname = protocol_component_matches_a_special_scheme(url_pattern.m_protocol)
        ? compile_a_component(*processed_init->pathname, canonicalize_a_pathname,
            with_ignore_case(pathname_options(), options.ignore_case))
        : compile_a_component(*processed_init->pathname, canonicalize_an_opaque_pathname, compile_options);
    if (auto result = assign(url_pattern.m_pathname, std::move(pathname)); !result)
        return std::move(result).error();
    // 17. Set urlPattern's search component to the result of compiling a component
    //     given processedInit["search"], canonicalize a search, and compileOptions.
    if (auto result = assign(
            url_pattern.m_search, compile_a_component(*processed_init->search, canonicalize_a_search, compile_options));
        !result)
        return std::move(result).error();
    // 18. Set urlPattern's hash component to the result of compiling a component given
    //     processedInit["hash"], canonicalize a hash, and compileOptions.
    if (auto result
        = assign(url_pattern.m_hash, compile_a_component(*processed_init->hash, canonicalize_a_hash, compile_options));
        !result)
        return std::move(result).error();
    // 19. Return urlPattern.
    return url_pattern;
}

// https://urlpattern.spec.whatwg.org/#url-pattern-has-regexp-groups
bool URLPattern::has_regexp_groups() const
{
    return m_protocol.has_regexp_groups || m_username.has_regexp_groups || m_password.has_regexp_groups
        || m_hostname.has_regexp_groups || m_port.has_regexp_groups || m_pathname.has_regexp_groups
        || m_search.has_regexp_groups || m_hash.has_regexp_groups;
}

struct URLPattern::Inputs {
    std::string_view protocol;
    std::string_view username;
    std::string_view password;
    std::string_view hostname;
    std::string_view port;
    std::string_view pathname;
    std::string_view search;
    std::string_view hash;
};

namespace {

struct PortText {
    char digits[8];
    std::size_t length = 0;
    std::string_view view() const { return { digits, length }; }
};

PortText port_text(const URL& url)
{
    PortText text;
    if (auto port = url.port()) {
        auto [end, error] = std::to_chars(text.digits, text.digits + sizeof text.digits, *port);
        (void)error;
        text.length = static_cast<std::size_t>(end - text.digits);
    }
    return text;
}

// https://urlpattern.spec.whatwg.org/#create-a-component-match-result
URLPatternComponentResult create_a_component_match_result(
    const Component& component, std::string_view input, const std::vector<std::optional<std::string_view>>& exec_result)
{
    // 1. Let result be a new URLPatternComponentResult.
    // 2. Set result["input"] to input.
    URLPatternComponentResult result;
    result.input = input;
    // 3. Let groups be a record<USVString, (USVString or undefined)>.
    // 4. Let index be 1.
    // 5. While index is less than Get(execResult, "length"): let name be component's
    //    group name list[index − 1]; let value be Get(execResult, ToString(index)); set
    //    groups[name] to value; increment index by 1.
    for (std::size_t index = 0; index < exec_result.size() && index < component.group_name_list.size(); ++index) {
        const auto& value = exec_result[index];
        result.groups.emplace_back(
            component.group_name_list[index], value ? std::optional<std::string>(std::string(*value)) : std::nullopt);
    }
    // 6. Set result["groups"] to groups.
    // 7. Return result.
    return result;
}

} // namespace

bool URLPattern::test(const URL& url) const
{
    // https://urlpattern.spec.whatwg.org/#url-pattern-match with a URL: the components
    // of the URL, matched against each component's expression.
    auto port = port_text(url);
    return m_protocol.test(url.scheme()) && m_hostname.test(url.host().value_or("")) && m_pathname.test(url.pathname())
        && m_port.test(port.view()) && m_username.test(url.username()) && m_password.test(url.password())
        && m_search.test(url.query().value_or("")) && m_hash.test(url.fragment().value_or(""));
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match, steps 6 and on.
std::optional<URLPatternResult> URLPattern::match(const Inputs& values, std::vector<URLPatternInput> inputs) const
{
    // 6. Let protocolExecResult be RegExpBuiltinExec(urlPattern's protocol component's
    //    regular expression, protocol), and so on for each component.
    // 7. If protocolExecResult, usernameExecResult, passwordExecResult,
    //    hostnameExecResult, portExecResult, pathnameExecResult, searchExecResult, or
    //    hashExecResult are null then return null.
    auto protocol = exec_component(m_protocol, values.protocol);
    if (!protocol)
        return std::nullopt;
    auto username = exec_component(m_username, values.username);
    if (!username)
        return std::nullopt;
    auto password = exec_component(m_password, values.password);
    if (!password)
        return std::nullopt;
    auto hostname = exec_component(m_hostname, values.hostname);
    if (!hostname)
        return std::nullopt;
    auto port = exec_component(m_port, values.port);
    if (!port)
        return std::nullopt;
    auto pathname = exec_component(m_pathname, values.pathname);
    if (!pathname)
        return std::nullopt;
    auto search = exec_component(m_search, values.search);
    if (!search)
        return std::nullopt;
    auto hash = exec_component(m_hash, values.hash);
    if (!hash)
        return std::nullopt;
    // 8. Let result be a new URLPatternResult.
    URLPatternResult result;
    // 9. Set result["inputs"] to inputs.
    result.inputs = std::move(inputs);
    // 10-17. Set result[component] to the result of creating a component match result
    //        given urlPattern's component, the component's value, and its exec result.
    result.protocol = create_a_component_match_result(m_protocol, values.protocol, *protocol);
    result.username = create_a_component_match_result(m_username, values.username, *username);
    result.password = create_a_component_match_result(m_password, values.password, *password);
    result.hostname = create_a_component_match_result(m_hostname, values.hostname, *hostname);
    result.port = create_a_component_match_result(m_port, values.port, *port);
    result.pathname = create_a_component_match_result(m_pathname, values.pathname, *pathname);
    result.search = create_a_component_match_result(m_search, values.search, *search);
    result.hash = create_a_component_match_result(m_hash, values.hash, *hash);
    // 18. Return result.
    return result;
}

std::optional<URLPatternResult> URLPattern::exec(const URL& url) const
{
    auto port = port_text(url);
    // 5.4. Set protocol to url's scheme, username to url's username, password to url's
    //      password, hostname to url's host, serialized, or the empty string if the
    //      value is null, port to url's port, serialized, or the empty string if the
    //      value is null, pathname to the result of URL path serializing url, search
    //      to url's query or the empty string if the value is null, and hash to url's
    //      fragment or the empty string if the value is null.
    Inputs values { url.scheme(), url.username(), url.password(), url.host().value_or(""), port.view(), url.pathname(),
        url.query().value_or(""), url.fragment().value_or("") };
    return match(values, { std::string(url.href()) });
}

Result<std::optional<URLPatternResult>> URLPattern::exec(
    std::string_view input, std::optional<std::string_view> base_url_string) const
{
    // 2. Let inputs be an empty list.
    // 3. Append input to inputs.
    std::vector<URLPatternInput> inputs { std::string(input) };
    // 5.2. If input is a scalar value string then:
    // 5.2.1. Let baseURL be null.
    std::optional<URL> base_url;
    // 5.2.2. If baseURLString was given, then: set baseURL to the result of running
    //        the basic URL parser on baseURLString; if baseURL is failure, return null;
    //        append baseURLString to inputs.
    if (base_url_string) {
        auto parsed = URL::parse(*base_url_string);
        if (!parsed)
            return std::optional<URLPatternResult>();
        base_url = std::move(*parsed);
        inputs.emplace_back(std::string(*base_url_string));
    }
    // 5.2.3. Set url to the result of running the basic URL parser on input with
    //        baseURL. If url is failure, return null.
    auto url = URL::parse(input, base_url ? &*base_url : nullptr);
    if (!url)
        return std::optional<URLPatternResult>();
    auto port = port_text(*url);
    Inputs values { url->scheme(), url->username(), url->password(), url->host().value_or(""), port.view(),
        url->pathname(), url->query().value_or(""), url->fragment().value_or("") };
    return match(values, std::move(inputs));
}

Result<std::optional<URLPatternResult>> URLPattern::exec(
    const URLPatternInit& input, std::optional<std::string_view> base_url_string) const
{
    // 4.1. If baseURLString was given, throw a TypeError.
    if (base_url_string)
        return Error("a base URL cannot be given with a URLPatternInit");
    // 4.2. Let applyResult be the result of process a URLPatternInit given input,
    //      "url", protocol, username, password, hostname, port, pathname, search, and
    //      hash (all the empty string). If this throws an exception, catch it, and
    //      return null.
    URLPatternInit defaults { "", "", "", "", "", "", "", "", std::nullopt };
    auto apply_result = process_a_urlpatterninit(input, InitType::URL, defaults);
    if (!apply_result)
        return std::optional<URLPatternResult>();
    // 4.3. Set protocol (and the others) to applyResult[...].
    Inputs values { *apply_result->protocol, *apply_result->username, *apply_result->password, *apply_result->hostname,
        *apply_result->port, *apply_result->pathname, *apply_result->search, *apply_result->hash };
    return match(values, { input });
}

Result<bool> URLPattern::test(std::string_view input, std::optional<std::string_view> base_url) const
{
    auto result = exec(input, base_url);
    if (!result)
        return std::move(result).error();
    return result->has_value();
}

Result<bool> URLPattern::test(const URLPatternInit& input, std::optional<std::string_view> base_url) const
{
    auto result = exec(input, base_url);
    if (!result)
        return std::move(result).error();
    return result->has_value();
}

} // namespace platform::url::pattern
