/*
 * Checks the URL Pattern compiler and matcher against the web-platform-tests pattern data and
 * against hand-written cases. The table test rebuilds each case's constructor call from JSON with
 * construct. It then compares the eight compiled component strings with the data, or with the
 * defaults derived from the init and base URL. Finally it runs exec, and test on a parsed URL, and
 * compares the echoed inputs and the per-component groups. Further tests cover the access table's
 * widened patterns, backslash canonicalisation, and the RegExp class, whose parameterised cases
 * pin ECMAScript "v"-flag behaviour and the exact text of compile errors.
 */
#include "platform/url/pattern/regexp.h"
#include "platform/url/pattern/url_pattern.h"
#include "platform/url/url.h"
#include "url_test_data.h"

#include <gtest/gtest.h>

using platform::url::URL;
using platform::url::pattern::IgnoreCase;
using platform::url::pattern::RegExp;
using platform::url::pattern::URLPattern;
using platform::url::pattern::URLPatternComponentResult;
using platform::url::pattern::URLPatternInit;
using platform::url::pattern::URLPatternInput;
using platform::url::pattern::URLPatternOptions;
using platform::url::pattern::URLPatternResult;

namespace {

// Component names spelled as the test data's keys; both loops in the table test walk these eight
// in this order, so traces and failures appear in it.
constexpr const char* COMPONENTS[]
    = { "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash" };

// Builds an init from a JSON object of the data's shape; "baseURL" maps to base_url, and every
// other key keeps its component name.
URLPatternInit init_from_json(const nlohmann::json& object)
{
    URLPatternInit init;
    auto take = [&](const char* key, std::optional<std::string>& member) {
        // contains, not value(): a key absent from the JSON leaves the member as nullopt, while a
        // key present with "" sets it to an empty string. A non-string value makes
        // get<std::string>() throw.
        if (object.contains(key))
            member = object[key].get<std::string>();
    };
    take("protocol", init.protocol);
    take("username", init.username);
    take("password", init.password);
    take("hostname", init.hostname);
    take("port", init.port);
    take("pathname", init.pathname);
    take("search", init.search);
    take("hash", init.hash);
    take("baseURL", init.base_url);
    return init;
}

const std::optional<std::string>& init_member(const URLPatternInit& init, std::string_view component)
{
    if (component == "protocol")
        return init.protocol;
    if (component == "username")
        return init.username;
    if (component == "password")
        return init.password;
    if (component == "hostname")
        return init.hostname;
    if (component == "port")
        return init.port;
    if (component == "pathname")
        return init.pathname;
    if (component == "search")
        return init.search;
    return init.hash;
}

// Maps a component name to the compiled pattern's string for it; any name not matched above,
// including an unknown one, falls through to hash.
const std::string& pattern_string(const URLPattern& pattern, std::string_view component)
{
    if (component == "protocol")
        return pattern.protocol();
    if (component == "username")
        return pattern.username();
    if (component == "password")
        return pattern.password();
    if (component == "hostname")
        return pattern.hostname();
    if (component == "port")
        return pattern.port();
    if (component == "pathname")
        return pattern.pathname();
    if (component == "search")
        return pattern.search();
    return pattern.hash();
}

// Same lookup over an exec result; the fall-through again lands on hash.
const URLPatternComponentResult& component_result(const URLPatternResult& result, std::string_view component)
{
    if (component == "protocol")
        return result.protocol;
    if (component == "username")
        return result.username;
    if (component == "password")
        return result.password;
    if (component == "hostname")
        return result.hostname;
    if (component == "port")
        return result.port;
    if (component == "pathname")
        return result.pathname;
    if (component == "search")
        return result.search;
    return result.hash;
}

// The constructor as JavaScript calls it with the test's arguments.
platform::Result<URLPattern> construct(const nlohmann::json& arguments)
{
    // Options stay at their defaults unless an object with "ignoreCase" sits where that overload
    // takes its options: third after two strings, otherwise second.
    URLPatternOptions options;
    auto options_from = [&](const nlohmann::json& value) {
        if (value.is_object() && value.contains("ignoreCase"))
            options.ignore_case = value["ignoreCase"].get<bool>();
    };
    // An empty argument list compiles an empty init, as new URLPattern() does.
    if (arguments.empty())
        return URLPattern::compile(URLPatternInit {});
    const auto& input = arguments[0];
    if (input.is_string()) {
        if (arguments.size() >= 2 && arguments[1].is_string()) {
            if (arguments.size() >= 3)
                options_from(arguments[2]);
            return URLPattern::compile(input.get<std::string>(), arguments[1].get<std::string>(), options);
        }
        // A single string with a non-string second argument: that argument can only be options.
        if (arguments.size() >= 2)
            options_from(arguments[1]);
        return URLPattern::compile(input.get<std::string>(), options);
    }
    // A URLPatternInit with a base URL string beside it is a TypeError.
    if (arguments.size() >= 2 && arguments[1].is_string())
        return platform::Error("base URL with an init");
    // For an init, a non-string second argument is options; a string one was refused just above.
    if (arguments.size() >= 2)
        options_from(arguments[1]);
    return URLPattern::compile(init_from_json(input), options);
}

// Shapes exec's call the way construct shapes compile's: a string second argument becomes the base
// for either input form, and anything else there is ignored.
platform::Result<std::optional<URLPatternResult>> exec(const URLPattern& pattern, const nlohmann::json& arguments)
{
    std::optional<std::string> base;
    if (arguments.size() >= 2 && arguments[1].is_string())
        base = arguments[1].get<std::string>();
    if (arguments.empty())
        return pattern.exec(URLPatternInit {});
    if (arguments[0].is_string())
        return pattern.exec(arguments[0].get<std::string>(), base);
    return pattern.exec(init_from_json(arguments[0]), base);
}

// True when test[key] exists and lists component; a missing key counts as not listed, so callers
// need not check for it.
bool in_list(const nlohmann::json& test, const char* key, std::string_view component)
{
    if (!test.contains(key))
        return false;
    for (const auto& item : test[key]) {
        if (item.get<std::string>() == component)
            return true;
    }
    return false;
}

// web-platform-tests urlpattern/resources/urlpatterntestdata.json, checked the way
// its harness (urlpattern-test.js) checks it: the compiled pattern strings, test()
// and exec() with their groups and inputs.
TEST(URLPatternTest, PassesEveryCaseOfUrlpatterntestdata)
{
    auto cases = url_test::load_wpt("urlpatterntestdata.json");
    // Counts cases so the final EXPECT_GT fails if the data loads far fewer cases than expected,
    // for example an empty or truncated file, instead of passing vacuously.
    std::size_t checked = 0;
    // A lambda per case, so that a failed ASSERT ends only its case.
    auto check = [](const nlohmann::json& test) {
        SCOPED_TRACE("pattern " + test["pattern"].dump() + " inputs " + test.value("inputs", nlohmann::json()).dump());
        auto pattern = construct(test["pattern"]);
        // The data marks patterns the constructor must refuse with expected_obj "error"; nothing
        // else about such a case is checked.
        if (test.contains("expected_obj") && test["expected_obj"] == "error") {
            // The streamed message is evaluated only when the expectation fails, that is when the
            // pattern did compile, so pathname() is read from a value that exists.
            EXPECT_FALSE(pattern.has_value()) << "compiled; pathname " << pattern->pathname();
            return;
        }
        // Inside the per-case lambda this ASSERT returns from the lambda, so one bad case does not
        // stop the loop over the rest.
        ASSERT_TRUE(pattern.has_value()) << pattern.error().message();

        const auto& arguments = test["pattern"];
        // Recreates the base the pattern was built with, baseURL in an init or a string second
        // argument, so that defaults for components the pattern left out can be derived from it.
        // .value() expects the data's base to parse.
        std::optional<URL> base_url;
        if (!arguments.empty() && arguments[0].is_object() && arguments[0].contains("baseURL"))
            base_url = URL::parse(arguments[0]["baseURL"].get<std::string>()).value();
        else if (arguments.size() > 1 && arguments[1].is_string())
            base_url = URL::parse(arguments[1].get<std::string>()).value();
        // An absent expected_obj becomes an empty object, so every contains below is simply false.
        auto expected_obj = test.value("expected_obj", nlohmann::json::object());
        for (std::string_view component : COMPONENTS) {
            SCOPED_TRACE(std::string(component));
            std::string expected;
            // Components that come before this one in a URL; username and password get none. If
            // the init sets any of them, an unset later component is expected as "*" rather than
            // inherited from the base. Example: {hostname: "a", baseURL: ...} leaves pathname "*",
            // not the base's path.
            auto earlier = [&]() -> std::vector<std::string_view> {
                if (component == "hostname")
                    return { "protocol" };
                if (component == "port")
                    return { "protocol", "hostname" };
                if (component == "pathname")
                    return { "protocol", "hostname", "port" };
                if (component == "search")
                    return { "protocol", "hostname", "port", "pathname" };
                if (component == "hash")
                    return { "protocol", "hostname", "port", "pathname", "search" };
                return {};
            }();
            // Expected string by priority: an explicit expected_obj entry, then a listed
            // exactly-empty component, then a non-empty value from the init itself, then "*" after
            // an earlier set component, then the base URL's part, and else "*". An init value of
            // "" skips the third step and falls through.
            if (expected_obj.contains(std::string(component))) {
                expected = expected_obj[std::string(component)].get<std::string>();
            } else if (in_list(test, "exactly_empty_components", component)) {
                expected = "";
            } else if (!arguments.empty() && arguments[0].is_object() && arguments[0].contains(std::string(component))
                && !arguments[0][std::string(component)].get<std::string>().empty()) {
                expected = arguments[0][std::string(component)].get<std::string>();
            } else if (!arguments.empty() && arguments[0].is_object()
                && std::any_of(earlier.begin(), earlier.end(),
                    [&](std::string_view c) { return arguments[0].contains(std::string(c)); })) {
                expected = "*";
            } else if (base_url && component != "username" && component != "password") {
                if (component == "protocol")
                    expected = base_url->scheme();
                else if (component == "hostname")
                    expected = base_url->host().value_or("");
                else if (component == "port")
                    expected = base_url->port() ? std::to_string(*base_url->port()) : "";
                else if (component == "pathname")
                    expected = base_url->pathname();
                else if (component == "search")
                    expected = base_url->query().value_or("");
                else
                    expected = base_url->fragment().value_or("");
            } else {
                expected = "*";
            }
            EXPECT_EQ(pattern_string(*pattern, component), expected);
        }

        // Cases with neither inputs nor expected_match check only the compiled strings.
        if (!test.contains("inputs") && !test.contains("expected_match"))
            return;
        // Missing inputs run exec with an empty list, which exec turns into an empty init.
        auto inputs = test.value("inputs", nlohmann::json::array());
        auto result = exec(*pattern, inputs);
        const auto& expected_match = test["expected_match"];
        // "error" means exec itself must fail, which differs from a null match below.
        if (expected_match.is_string() && expected_match == "error") {
            EXPECT_FALSE(result.has_value());
            return;
        }
        ASSERT_TRUE(result.has_value()) << result.error().message();
        // A null expected_match means exec succeeded and found no match.
        if (expected_match.is_null()) {
            EXPECT_FALSE(result->has_value());
            return;
        }
        ASSERT_TRUE(result->has_value());
        const auto& match = **result;
        // The allocation-free test() on a parsed URL agrees with exec().
        if (!inputs.empty() && inputs[0].is_string()) {
            // Only string inputs are reparsed into a URL here, since an init input has no URL form
            // to hand to test(). The case already matched, so test() must answer true; .value() on
            // the base expects it to parse.
            std::optional<URL> input_base;
            if (inputs.size() > 1)
                input_base = URL::parse(inputs[1].get<std::string>()).value();
            auto url = URL::parse(inputs[0].get<std::string>(), input_base ? &*input_base : nullptr);
            ASSERT_TRUE(url.has_value());
            EXPECT_TRUE(pattern->test(*url));
        }
        // Without expected inputs in the data, the echoed inputs must equal the arguments that
        // were passed.
        auto expected_inputs = expected_match.contains("inputs") ? expected_match["inputs"] : inputs;
        // At least one entry is expected even for an empty argument list, because exec with no
        // arguments passes an empty init, which comes back as one input; the loop then checks
        // none.
        ASSERT_EQ(match.inputs.size(), std::max<std::size_t>(expected_inputs.size(), 1));
        for (std::size_t i = 0; i < expected_inputs.size(); ++i) {
            if (expected_inputs[i].is_string()) {
                ASSERT_TRUE(std::holds_alternative<std::string>(match.inputs[i]));
                EXPECT_EQ(std::get<std::string>(match.inputs[i]), expected_inputs[i].get<std::string>());
            } else {
                ASSERT_TRUE(std::holds_alternative<URLPatternInit>(match.inputs[i]));
                EXPECT_EQ(std::get<URLPatternInit>(match.inputs[i]), init_from_json(expected_inputs[i]));
            }
        }
        for (std::string_view component : COMPONENTS) {
            SCOPED_TRACE("exec " + std::string(component));
            const auto& actual = component_result(match, component);
            nlohmann::json expected_component;
            if (expected_match.contains(std::string(component))) {
                expected_component = expected_match[std::string(component)];
            } else {
                expected_component = { { "input", "" }, { "groups", nlohmann::json::object() } };
                if (!in_list(test, "exactly_empty_components", component))
                    expected_component["groups"]["0"] = "";
            }
            EXPECT_EQ(actual.input, expected_component["input"].get<std::string>());
            nlohmann::json actual_groups = nlohmann::json::object();
            // A group that took no part (nullopt) becomes JSON null, the form the data uses for
            // unmatched optional groups.
            for (const auto& [name, value] : actual.groups)
                actual_groups[name] = value ? nlohmann::json(*value) : nlohmann::json();
            EXPECT_EQ(actual_groups, expected_component["groups"]);
        }
    };
    for (const auto& test : cases) {
        ++checked;
        check(test);
    }
    EXPECT_GT(checked, 300u);
    (void)init_member;
}

// The access table's patterns: the origin's text and "/*", with unset path, query
// and fragment widened to "*".
TEST(URLPatternTest, AccessTablePatternMatchesItsOriginOnly)
{
    auto init = URLPattern::parse_constructor_string("https://kestrafelapp.com/*");
    ASSERT_TRUE(init.has_value());
    // Widens only the components the constructor string left unset; the protocol and host stay
    // exact.
    platform::url::pattern::wildcard_unset_components(*init);
    auto pattern = URLPattern::compile(*init);
    ASSERT_TRUE(pattern.has_value()) << pattern.error().message();
    struct Case {
        const char* url;
        bool matches;
    };
    // A username in the URL still matches, and the host's case is already folded by URL parsing
    // before test() sees it. The scheme, port 8443, a subdomain and a longer domain each fail.
    for (auto [text, matches] : { Case { "https://kestrafelapp.com/", true },
             Case { "https://kestrafelapp.com/vault/items?x=1#top", true }, Case { "https://KESTRAFELAPP.com/a", true },
             Case { "http://kestrafelapp.com/", false }, Case { "https://kestrafelapp.com:8443/", false },
             Case { "https://evil.kestrafelapp.com/", false }, Case { "https://kestrafelapp.com.evil.example/", false },
             Case { "https://user@kestrafelapp.com/", true } }) {
        SCOPED_TRACE(text);
        auto url = URL::parse(text).value();
        EXPECT_EQ(pattern->test(url), matches);
    }
}

TEST(URLPatternTest, WidensOnlyUnsetComponents)
{
    auto init = URLPattern::parse_constructor_string("http://localhost:1420/").value();
    platform::url::pattern::wildcard_unset_components(init);
    // The string ends at "/", so search and hash were unset and became "*"; the pathname was
    // widened to "*" as well, from the text "/".
    EXPECT_EQ(init.pathname, "*");
    EXPECT_EQ(init.search, "*");
    EXPECT_EQ(init.hash, "*");
    auto kept = URLPattern::parse_constructor_string("http://localhost:1420/app?x#y").value();
    platform::url::pattern::wildcard_unset_components(kept);
    // Set components are kept, with search and hash stored without their "?" and "#".
    EXPECT_EQ(kept.pathname, "/app");
    EXPECT_EQ(kept.search, "x");
    EXPECT_EQ(kept.hash, "y");
    auto pattern = URLPattern::compile(init).value();
    EXPECT_TRUE(pattern.test(URL::parse("http://localhost:1420/index.html?a=1").value()));
    // The port is still matched exactly: 1421 fails where 1420 passed.
    EXPECT_FALSE(pattern.test(URL::parse("http://localhost:1421/").value()));
}

// An escaped "\" in the pathname of a special scheme is canonicalised as URLs are:
// it is a "/", so the pattern matches the URLs it spells.
TEST(URLPatternTest, EscapedBackslashInASpecialPathnameMatchesASlash)
{
    // The C++ literal spells pattern text a\\b, an escaped backslash, which a special scheme's
    // pathname turns into "/".
    auto pattern = URLPattern::compile("https://example.com/a\\\\b");
    ASSERT_TRUE(pattern.has_value()) << pattern.error().message();
    EXPECT_EQ(pattern->pathname(), "/a/b");
    EXPECT_TRUE(pattern->test(URL::parse("https://example.com/a\\b").value()));
    EXPECT_TRUE(pattern->test(URL::parse("https://example.com/a/b").value()));
    // Under the non-special data scheme no such canonicalisation happens: the escape is kept as
    // written in the compiled pathname.
    auto opaque = URLPattern::compile("data\\:a\\\\b");
    ASSERT_TRUE(opaque.has_value()) << opaque.error().message();
    EXPECT_EQ(opaque->pathname(), "a\\\\b");
}

// One ECMAScript case: the source as the compiler sees it after C++ unescaping, the case flag, a
// UTF-8 input, and whether test() must match it.
struct RegExpCase {
    const char* source;
    IgnoreCase ignore_case;
    const char* input;
    bool matches;
};

class RegExpTest : public testing::TestWithParam<RegExpCase> { };

// The regular expressions of URL Pattern follow ECMAScript with the "v" flag where
// PCRE2 on its own would not.
TEST_P(RegExpTest, MatchesAsECMAScriptDoes)
{
    const auto& test = GetParam();
    // Every source here must compile; only the match result is under test.
    auto regexp = RegExp::compile(test.source, test.ignore_case);
    ASSERT_TRUE(regexp.has_value()) << regexp.error().message();
    EXPECT_EQ(regexp->test(test.input), test.matches);
}

// Each source is written with C++ escapes, so "^\\p{L}$" reaches the compiler as ^\p{L}$. Anchors
// make each case test the whole input.
INSTANTIATE_TEST_SUITE_P(ECMAScript, RegExpTest,
    testing::Values(
        // A back reference to a group that took no part matches the empty string.
        RegExpCase { "^(a)?(\\1)b$", IgnoreCase::No, "b", true },
        RegExpCase { "^(?:(a)|b)\\1$", IgnoreCase::No, "b", true },
        // Property names and values exactly as ECMAScript's tables spell them.
        RegExpCase { "^\\p{Letter}$", IgnoreCase::No, "\u00e9", true },
        RegExpCase { "^\\p{L}$", IgnoreCase::No, "1", false },
        RegExpCase { "^\\p{gc=Nd}$", IgnoreCase::No, "\u0663", true },
        RegExpCase { "^\\p{General_Category=Uppercase_Letter}$", IgnoreCase::No, "a", false },
        RegExpCase { "^\\p{Script=Latin}$", IgnoreCase::No, "a", true },
        RegExpCase { "^\\p{Script=Latin}$", IgnoreCase::No, "\u03b1", false },
        RegExpCase { "^\\p{sc=Grek}$", IgnoreCase::No, "\u03b1", true },
        RegExpCase { "^\\p{scx=Deva}$", IgnoreCase::No, "\u0964", true },
        RegExpCase { "^\\p{sc=Deva}$", IgnoreCase::No, "\u0964", false },
        RegExpCase { "^\\p{ASCII_Hex_Digit}+$", IgnoreCase::No, "C0ffee", true },
        RegExpCase { "^\\P{Any}$", IgnoreCase::No, "a", false },
        RegExpCase { "^\\p{Assigned}$", IgnoreCase::No, "\u0378", false },
        RegExpCase { "^[\\p{Nd}a]+$", IgnoreCase::No, "a1\u0663", true },
        RegExpCase { "^[^\\P{Lu}]$", IgnoreCase::No, "A", true },
        RegExpCase { "^[^\\P{Lu}]$", IgnoreCase::No, "a", false },
        // Under ignoreCase a property matches through case folding.
        RegExpCase { "^\\p{Lu}$", IgnoreCase::Yes, "a", true }, RegExpCase { "^\\p{Lu}$", IgnoreCase::No, "a", false },
        RegExpCase { "^[\\p{Lu}]$", IgnoreCase::Yes, "\u00e9", true },
        RegExpCase { "^\\P{Lu}$", IgnoreCase::Yes, "a", false },
        RegExpCase { "^\\P{Lu}$", IgnoreCase::Yes, "A", false }, RegExpCase { "^\\P{Lu}$", IgnoreCase::Yes, "1", true },
        RegExpCase { "^\\P{Lu}$", IgnoreCase::No, "a", true },
        // Set operations of the "v" flag.
        RegExpCase { "^[\\w--\\d]$", IgnoreCase::No, "a", true },
        RegExpCase { "^[\\w--\\d]$", IgnoreCase::No, "1", false },
        RegExpCase { "^[[a-z]--[aeiou]]$", IgnoreCase::No, "b", true },
        RegExpCase { "^[[a-z]--[aeiou]]$", IgnoreCase::No, "e", false },
        RegExpCase { "^[\\p{L}&&\\p{sc=Grek}]$", IgnoreCase::No, "\u03b1", true },
        RegExpCase { "^[\\-a]+$", IgnoreCase::No, "-a", true }, RegExpCase { "^[^]$", IgnoreCase::No, "x", true },
        RegExpCase { "^[]$", IgnoreCase::No, "x", false },
        // A surrogate pair in escapes is one code point.
        RegExpCase { "^\\uD83D\\uDE00$", IgnoreCase::No, "\U0001F600", true },
        RegExpCase { "^[\\uD83D\\uDE00]$", IgnoreCase::No, "\U0001F600", true },
        // Look-behind of a fixed length.
        RegExpCase { "^.*(?<=ab|c)d$", IgnoreCase::No, "xabd", true },
        // Escapes whose PCRE2 meaning differs: \v is U+000B alone, \s is
        // ECMAScript's spaces, and under ignoreCase \w and \b take U+017F and U+212A.
        RegExpCase { "^\\v$", IgnoreCase::No, "\n", false }, RegExpCase { "^[\\v]$", IgnoreCase::No, "\v", true },
        RegExpCase { "^\\s$", IgnoreCase::No, "\u00a0", true }, RegExpCase { "^\\s$", IgnoreCase::No, "\ufeff", true },
        RegExpCase { "^\\s$", IgnoreCase::No, "\u0085", false },
        RegExpCase { "^[^\\S]$", IgnoreCase::No, "\u3000", true },
        RegExpCase { "^\\w$", IgnoreCase::Yes, "\u017f", true },
        RegExpCase { "^\\w$", IgnoreCase::No, "\u017f", false },
        RegExpCase { "^\\W$", IgnoreCase::Yes, "\u212a", false },
        RegExpCase { "^.\\b$", IgnoreCase::Yes, "\u212a", true },
        // Class contents PCRE2 would read otherwise: POSIX-like brackets, a "^" that
        // becomes the first member, a control escape as a set operand.
        RegExpCase { "^[.a.]$", IgnoreCase::No, ".", true }, RegExpCase { "^[:a:]$", IgnoreCase::No, "b", false },
        RegExpCase { "^[[^a]--b]$", IgnoreCase::No, "^", true }, RegExpCase { "^[^a&&^]$", IgnoreCase::No, "a", true },
        RegExpCase { "^[\\cA--9]$", IgnoreCase::No, "\x01", true }));

// A source the compiler must refuse, paired with the exact message expected.
struct RefusedRegExp {
    const char* source;
    const char* message;
};

class RefusedRegExpTest : public testing::TestWithParam<RefusedRegExp> { };

TEST_P(RefusedRegExpTest, RefusesWithItsText)
{
    const auto& test = GetParam();
    // Compiled without ignoreCase; the refusals here do not depend on that flag.
    auto regexp = RegExp::compile(test.source, IgnoreCase::No);
    ASSERT_FALSE(regexp.has_value()) << test.source;
    EXPECT_EQ(regexp.error().message(), test.message);
}

// Messages start with "invalid regular expression"; some add a detail. A negated \P{...} is
// reported in its \p{...} spelling, as the [\P{Latin}] case shows.
INSTANTIATE_TEST_SUITE_P(ECMAScript, RefusedRegExpTest,
    testing::Values(
        // Names PCRE2 knows and ECMAScript does not, or spelled loosely.
        RefusedRegExp { "\\p{Latin}", "invalid regular expression: unknown Unicode property \\p{Latin}" },
        RefusedRegExp { "\\p{n}", "invalid regular expression: unknown Unicode property \\p{n}" },
        RefusedRegExp { "\\p{lu}", "invalid regular expression: unknown Unicode property \\p{lu}" },
        RefusedRegExp { "\\p{Script=latin}", "invalid regular expression: unknown Unicode property \\p{Script=latin}" },
        RefusedRegExp {
            "\\p{Block=Basic_Latin}", "invalid regular expression: unknown Unicode property \\p{Block=Basic_Latin}" },
        RefusedRegExp { "\\p{gc}", "invalid regular expression: unknown Unicode property \\p{gc}" },
        RefusedRegExp { "\\p{sc=Zmth}", "invalid regular expression: unknown Unicode property \\p{sc=Zmth}" },
        RefusedRegExp { "[\\P{Latin}]", "invalid regular expression: unknown Unicode property \\p{Latin}" },
        RefusedRegExp { "\\p{L&}", "invalid regular expression" },
        RefusedRegExp { "\\p{Lu", "invalid regular expression" },
        // Class syntax the "v" flag refuses.
        RefusedRegExp { "[a-z--b]", "invalid regular expression" },
        RefusedRegExp { "[a--]", "invalid regular expression" },
        RefusedRegExp { "[a&&]", "invalid regular expression" },
        RefusedRegExp { "[a&&&b]", "invalid regular expression" },
        RefusedRegExp { "[a--b&&c]", "invalid regular expression" },
        RefusedRegExp { "[ab--c]", "invalid regular expression" },
        RefusedRegExp { "[-a]", "invalid regular expression" }, RefusedRegExp { "[z-a]", "invalid regular expression" },
        RefusedRegExp { "[a(]", "invalid regular expression" }, RefusedRegExp { "[a!!]", "invalid regular expression" },
        RefusedRegExp { "\\u{110000}", "invalid regular expression" },
        // Valid ECMAScript that PCRE2 cannot run.
        RefusedRegExp { "[\\q{abc}]", "invalid regular expression: \\q{...} string alternatives are not supported" },
        RefusedRegExp { "(?<=a+)b", "invalid regular expression: look-behind of varying length is not supported" },
        RefusedRegExp { "(?<=a|bc?)d", "invalid regular expression: look-behind of varying length is not supported" },
        RefusedRegExp {
            "\\uD800", "invalid regular expression: disallowed Unicode code point (>= 0xd800 && <= 0xdfff)" },
        RefusedRegExp { "\\p{RGI_Emoji}",
            "invalid regular expression: properties of strings are not supported (\\p{RGI_Emoji})" }));

TEST(URLPatternTest, ReportsCompileFailuresByText)
{
    // A relative pattern string with no base fails; its message names the missing base rather than
    // a syntax error.
    EXPECT_EQ(URLPattern::compile("/path/*").error().message(), "relative pattern without a base URL");
    // Two groups with the same name in one pattern are refused.
    EXPECT_EQ(URLPattern::compile("https://example.com/:a/:a").error().message(), "invalid pattern: duplicate name");
    // A space in the host makes the hostname invalid.
    EXPECT_EQ(URLPattern::compile("https://exa mple.com/").error().message(), "invalid hostname");
}

} // namespace
