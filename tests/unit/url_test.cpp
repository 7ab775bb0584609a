/*
 * Checks the URL parser, its setters and `domain_to_ascii` against the web-platform-tests data
 * files and against hand-written tables of cases. `url_test::load_wpt` reads each data file. Each
 * case runs in a lambda or helper under `SCOPED_TRACE`, so a failure names its input. `URL::parse`
 * returns a `platform::Result<URL>`. A success is compared getter by getter with the expected
 * values, and a failure is compared by the exact text of its error message. `port_text` and `dump`
 * are shared by every suite, to format ports and trace messages.
 */
#include "platform/url/host.h"
#include "platform/url/url.h"
#include "url_test_data.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

using platform::url::URL;

namespace {

// The WPT files give "port" as a string that is empty when there is no port, so an empty `port()`
// maps to "" and a port of 8443 maps to "8443".
std::string port_text(const URL& url) { return url.port() ? std::to_string(*url.port()) : std::string(); }

std::string dump(const nlohmann::json& value) { return value.dump(-1, ' ', true); }

// web-platform-tests url/resources/urltestdata.json: every case, against the URL
// API's getters.
TEST(URLTest, ParsesEveryCaseOfUrltestdata)
{
    // Throws if the file cannot be opened, and rewrites lone surrogate escapes to U+FFFD before
    // JSON parsing.
    auto cases = url_test::load_wpt("urltestdata.json");
    // The file mixes comment strings with case objects, and only the objects are counted.
    std::size_t checked = 0;
    // A lambda per case, so that a failed ASSERT ends only its case.
    auto check = [](const nlohmann::json& test) {
        auto input = test["input"].get<std::string>();
        SCOPED_TRACE("input " + dump(test["input"]) + " base " + dump(test["base"]));
        // Stays empty when the case's "base" is JSON null, so the input is parsed as an absolute
        // URL.
        std::optional<URL> base;
        bool base_failed = false;
        if (!test["base"].is_null()) {
            auto parsed_base = URL::parse(test["base"].get<std::string>());
            if (parsed_base)
                base = *parsed_base;
            else
                base_failed = true;
        }
        // A base that fails to parse makes the case an error without parsing the input: a case
        // marked "failure" then passes, and any other case fails at the `ASSERT` below.
        auto url = base_failed ? platform::Result<URL>(platform::Error("base failed"))
                               : URL::parse(input, base ? &*base : nullptr);
        // A missing "failure" key means the case is expected to succeed.
        if (test.value("failure", false)) {
            EXPECT_FALSE(url.has_value()) << "got " << (url ? url->href() : "");
            return;
        }
        // Ends only this case's lambda, so the getter checks below never dereference an empty
        // result.
        ASSERT_TRUE(url.has_value()) << url.error().message();
        EXPECT_EQ(url->href(), test["href"].get<std::string>());
        EXPECT_EQ(url->protocol(), test["protocol"].get<std::string>());
        EXPECT_EQ(url->username(), test["username"].get<std::string>());
        EXPECT_EQ(url->password(), test["password"].get<std::string>());
        // The WPT "host" field includes the port, hence `host_and_port` rather than `host`.
        EXPECT_EQ(url->host_and_port(), test["host"].get<std::string>());
        // A URL without a host compares as "" because the expected "hostname" is then empty.
        EXPECT_EQ(url->host().value_or(""), test["hostname"].get<std::string>());
        EXPECT_EQ(port_text(*url), test["port"].get<std::string>());
        EXPECT_EQ(url->pathname(), test["pathname"].get<std::string>());
        EXPECT_EQ(url->search(), test["search"].get<std::string>());
        EXPECT_EQ(url->hash(), test["hash"].get<std::string>());
        // Only some cases carry an expected "origin", so it is checked only where given.
        if (test.contains("origin")) {
            EXPECT_EQ(url->origin(), test["origin"].get<std::string>());
        }
        // The serialisation parses to itself.
        auto again = URL::parse(url->href());
        // Reparsing uses no base, so the serialisation must be absolute on its own.
        ASSERT_TRUE(again.has_value()) << again.error().message();
        EXPECT_EQ(again->href(), url->href());
    };
    for (const auto& test : cases) {
        if (!test.is_object())
            continue;
        ++checked;
        check(test);
    }
    // Stops an empty or truncated data file from passing with nothing checked; 800 is a lower
    // bound on the case objects.
    EXPECT_GT(checked, 800u);
}

// web-platform-tests url/resources/toascii.json, through the host parser as the
// test file asks: as a URL's host and as a hostname set on a URL.
TEST(URLTest, ConvertsEveryCaseOfToascii)
{
    auto cases = url_test::load_wpt("toascii.json");
    auto check = [](const nlohmann::json& test) {
        auto input = test["input"].get<std::string>();
        SCOPED_TRACE("input " + dump(test["input"]));
        // Wraps the input as the host of an https URL with path "/x". A null "output" means the
        // host must fail.
        auto url = URL::parse("https://" + input + "/x");
        if (test["output"].is_null()) {
            EXPECT_FALSE(url.has_value()) << "got " << (url ? url->href() : "");
        } else {
            auto output = test["output"].get<std::string>();
            ASSERT_TRUE(url.has_value()) << url.error().message();
            EXPECT_EQ(url->host().value_or(""), output);
            // Comparing the whole `href` shows that the host change leaves scheme and path
            // untouched.
            EXPECT_EQ(url->href(), "https://" + output + "/x");
        }
        // A fresh URL for each case, whose host is "x" before the setter runs.
        auto hostname_url = URL::parse("https://x/x");
        ASSERT_TRUE(hostname_url.has_value());
        hostname_url->set_hostname(input);
        EXPECT_EQ(
            hostname_url->host().value_or(""), test["output"].is_null() ? "x" : test["output"].get<std::string>());
    };
    UVersionInfo unicode {};
    u_getUnicodeVersion(unicode);
    // Major and minor version compared together: 15.0 gives false, while 15.1 and 16.0 give true.
    bool unicode_15_1 = unicode[0] > 15 || (unicode[0] == 15 && unicode[1] >= 1);
    for (const auto& test : cases) {
        if (!test.is_object())
            continue;
        // Without Unicode 15.1 data, inputs whose expected mapping depends on it are skipped
        // rather than failed.
        if (!unicode_15_1 && url_test::needs_unicode_15_1(test["input"].get<std::string>())) {
            // Records each skipped input as a test property, so it shows in the test report.
            RecordProperty("needs_unicode_15_1", test["input"].get<std::string>());
            continue;
        }
        check(test);
    }
}

// One case of setters_tests.json: the setter applied, then the expected getters.
void check_setter(const std::string& setter, const nlohmann::json& test)
{
    // The helper returns void, which lets `ASSERT` and `FAIL` return from it on a failed case.
    SCOPED_TRACE(setter + " on " + dump(test["href"]) + " with " + dump(test["new_value"]));
    auto url = URL::parse(test["href"].get<std::string>());
    ASSERT_TRUE(url.has_value()) << url.error().message();
    auto value = test["new_value"].get<std::string>();
    // Dispatches on the JSON key naming the setter. The `set_href` result is discarded: the
    // expected getters alone decide the case, including when the new value fails.
    if (setter == "protocol")
        url->set_protocol(value);
    else if (setter == "username")
        url->set_username(value);
    else if (setter == "password")
        url->set_password(value);
    else if (setter == "host")
        url->set_host(value);
    else if (setter == "hostname")
        url->set_hostname(value);
    else if (setter == "port")
        url->set_port(value);
    else if (setter == "pathname")
        url->set_pathname(value);
    else if (setter == "search")
        url->set_search(value);
    else if (setter == "hash")
        url->set_hash(value);
    else if (setter == "href")
        (void)url->set_href(value);
    else
        FAIL() << "unknown setter " << setter;
    // Checks only the getters the case lists. Any other key fails, so a new getter in the data
    // cannot be silently ignored.
    for (const auto& [getter, expected] : test["expected"].items()) {
        SCOPED_TRACE(getter);
        auto want = expected.get<std::string>();
        if (getter == "href")
            EXPECT_EQ(url->href(), want);
        else if (getter == "protocol")
            EXPECT_EQ(url->protocol(), want);
        else if (getter == "username")
            EXPECT_EQ(url->username(), want);
        else if (getter == "password")
            EXPECT_EQ(url->password(), want);
        else if (getter == "host")
            EXPECT_EQ(url->host_and_port(), want);
        else if (getter == "hostname")
            EXPECT_EQ(url->host().value_or(""), want);
        else if (getter == "port")
            EXPECT_EQ(port_text(*url), want);
        else if (getter == "pathname")
            EXPECT_EQ(url->pathname(), want);
        else if (getter == "search")
            EXPECT_EQ(url->search(), want);
        else if (getter == "hash")
            EXPECT_EQ(url->hash(), want);
        else
            FAIL() << "unknown getter " << getter;
    }
}

// web-platform-tests url/resources/setters_tests.json: every setter case.
TEST(URLTest, AppliesEverySetterCase)
{
    auto data = url_test::load_wpt("setters_tests.json");
    // The top-level object maps each setter name to its array of cases, beside a "comment" entry
    // that holds only text.
    for (const auto& [setter, cases] : data.items()) {
        if (setter == "comment")
            continue;
        for (const auto& test : cases)
            check_setter(setter, test);
    }
}

// One expected failure: input, optional base (nullptr for none) and the exact error message.
struct FailureCase {
    const char* input;
    const char* base;
    const char* message;
};

class URLFailureTest : public testing::TestWithParam<FailureCase> { };

TEST_P(URLFailureTest, FailsWithItsStableText)
{
    // `value()` on the base throws if the base itself fails to parse, which gtest reports as an
    // error in that case.
    const auto& test = GetParam();
    std::optional<URL> base;
    if (test.base)
        base = URL::parse(test.base).value();
    auto url = URL::parse(test.input, base ? &*base : nullptr);
    // The streamed `href()` is evaluated only when the assertion fails, which is when `url` holds
    // a value.
    ASSERT_FALSE(url.has_value()) << url->href();
    EXPECT_EQ(url.error().message(), test.message);
}

// Covers every error message text at least once, for the relative, host, IPv4, IPv6 and port
// failures.
INSTANTIATE_TEST_SUITE_P(Texts, URLFailureTest,
    testing::Values(FailureCase { "kestrafelapp.com", nullptr, "relative URL without a base" },
        FailureCase { "/path", nullptr, "relative URL without a base" },
        FailureCase { "", nullptr, "relative URL without a base" },
        FailureCase { "x", "mailto:someone@example.com", "relative URL with an opaque base" },
        FailureCase { "https://", nullptr, "missing host" }, FailureCase { "https://user@/", nullptr, "missing host" },
        FailureCase { "https://exa mple.com/", nullptr, "invalid host" },
        FailureCase { "https://xn--a.\xC3\xA9xample/", nullptr, "invalid host" },
        FailureCase { "kestrafel://a<b/", nullptr, "invalid host" },
        FailureCase { "https://1.2.3.256/", nullptr, "invalid IPv4 address" },
        FailureCase { "https://0x100000000/", nullptr, "invalid IPv4 address" },
        FailureCase { "https://[1::2::3]/", nullptr, "invalid IPv6 address" },
        FailureCase { "https://[::1/", nullptr, "invalid IPv6 address" },
        FailureCase { "https://example.com:65536/", nullptr, "invalid port" },
        FailureCase { "https://example.com:8o/", nullptr, "invalid port" }));

// `host` of `std::nullopt` means the URL has no host at all, while "" (the file case) means a
// present but empty host.
struct ShapeCase {
    const char* input;
    const char* href;
    const char* origin;
    std::optional<std::string_view> host;
};

class URLShapeTest : public testing::TestWithParam<ShapeCase> { };

// The forms the shell meets: its own origin with capitals, default and other ports,
// deep links whose host (opaque, of a non-special scheme) keeps its case, and the
// schemes without a host.
TEST_P(URLShapeTest, NormalisesTheShellsUrls)
{
    const auto& test = GetParam();
    auto url = URL::parse(test.input);
    ASSERT_TRUE(url.has_value()) << url.error().message();
    EXPECT_EQ(url->href(), test.href);
    EXPECT_EQ(url->origin(), test.origin);
    // Compares `optional` to `optional`, so "no host" and "empty host" stay distinct.
    EXPECT_EQ(url->host(), test.host);
}

INSTANTIATE_TEST_SUITE_P(Shell, URLShapeTest,
    testing::Values(ShapeCase { "HTTPS://KestrafelApp.COM", "https://kestrafelapp.com/", "https://kestrafelapp.com",
                        "kestrafelapp.com" },
        ShapeCase { "https://kestrafelapp.com:443/vault?x=1#top", "https://kestrafelapp.com/vault?x=1#top",
            "https://kestrafelapp.com", "kestrafelapp.com" },
        ShapeCase { "https://app.kestrafelapp.com:8443/", "https://app.kestrafelapp.com:8443/",
            "https://app.kestrafelapp.com:8443", "app.kestrafelapp.com" },
        ShapeCase { "KESTRAFEL://AUTH?code=abc", "kestrafel://AUTH?code=abc", "null", "AUTH" },
        ShapeCase { "kestrafel://auth?code=a%20b+c", "kestrafel://auth?code=a%20b+c", "null", "auth" },
        ShapeCase { "kestrafel:auth", "kestrafel:auth", "null", std::nullopt },
        ShapeCase { "mailto:someone@example.com", "mailto:someone@example.com", "null", std::nullopt },
        ShapeCase { "tel:+1 555 0100", "tel:+1 555 0100", "null", std::nullopt },
        ShapeCase { "about:blank", "about:blank", "null", std::nullopt },
        ShapeCase { "blob:https://kestrafelapp.com/1234", "blob:https://kestrafelapp.com/1234",
            "https://kestrafelapp.com", std::nullopt },
        ShapeCase { "http://127.1/", "http://127.0.0.1/", "http://127.0.0.1", "127.0.0.1" },
        ShapeCase { "http://[0:0::1]:8080/", "http://[::1]:8080/", "http://[::1]:8080", "[::1]" },
        ShapeCase { "file:///etc/hosts", "file:///etc/hosts", "null", "" }));

TEST(URLTest, ResolvesAgainstABase)
{
    // The base's last path segment "items" is dropped and ".." climbs out of "/vault/", which
    // gives "/settings". The base's query and fragment are not kept.
    auto base = URL::parse("https://kestrafelapp.com/vault/items?q=1#x").value();
    auto url = URL::parse("../settings?tab=2", &base);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), "https://kestrafelapp.com/settings?tab=2");
    // A fragment-only input keeps the base's path and query, and replaces only the fragment.
    EXPECT_EQ(URL::parse("#frag", &base)->href(), "https://kestrafelapp.com/vault/items?q=1#frag");
    // A scheme-relative input keeps only the base's scheme.
    EXPECT_EQ(URL::parse("//other.example/", &base)->href(), "https://other.example/");
    // The base's empty query is kept (relative state, step 5.1), unlike Node 20.
    auto empty_query = URL::parse("https://kestrafelapp.com/a?").value();
    EXPECT_EQ(URL::parse("#g", &empty_query)->href(), "https://kestrafelapp.com/a?#g");
}

// `input` is a `std::string` so that a case can hold an embedded NUL or be built by concatenation.
struct HostCase {
    std::string input;
    // The serialisation, or nullptr when the host fails ("invalid host").
    const char* href;
    const char* origin;
};

class URLHostTest : public testing::TestWithParam<HostCase> { };

// Hosts that need UTS #46 processing, as browsers (and the URL Standard's reference
// implementation) parse them.
TEST_P(URLHostTest, ProcessesInternationalHostsAsBrowsersDo)
{
    const auto& test = GetParam();
    auto url = URL::parse(test.input);
    // A null `href` means the host must fail, with the message "invalid host".
    if (!test.href) {
        ASSERT_FALSE(url.has_value()) << "got " << url->href();
        EXPECT_EQ(url.error().message(), "invalid host");
        return;
    }
    ASSERT_TRUE(url.has_value()) << url.error().message();
    EXPECT_EQ(url->href(), test.href);
    EXPECT_EQ(url->origin(), test.origin);
}

using namespace std::string_literals;

// The cases with a raw "\0" use the `s` literal suffix, because a plain literal would end the
// string at the NUL. The long-label cases show that 62 or 63 letters plus a non-ASCII letter still
// succeed, because length is not verified.
INSTANTIATE_TEST_SUITE_P(Idna, URLHostTest,
    testing::Values(
        // A NUL after a code point that mapping removes (soft hyphen) or changes.
        HostCase { "https://kestrafelapp.com\u00ad%00evil/", nullptr, nullptr },
        HostCase { "https://kestrafelapp.com\u00ad\0evil/"s, nullptr, nullptr },
        HostCase { "http://\u00e9%00x.com/", nullptr, nullptr },
        HostCase { "http://\u00c9\0x.com/"s, nullptr, nullptr },
        HostCase { "https://kestrafelapp.com\u00ad/", "https://kestrafelapp.com/", "https://kestrafelapp.com" },
        // Other forbidden code points that appear only after mapping or decoding.
        HostCase { "http://\u00e9%23x/", nullptr, nullptr }, HostCase { "http://\u00e9\u3000x/", nullptr, nullptr },
        HostCase { "http://\u00e9\uff03x/", nullptr, nullptr }, HostCase { "http://\xff.com/", nullptr, nullptr },
        HostCase { "http://%ff.com/", nullptr, nullptr },
        // Symbols and emoji, which UTS #46 keeps (IDNA2008 does not).
        HostCase { "https://i\u2764.ws/", "https://xn--i-7iq.ws/", "https://xn--i-7iq.ws" },
        HostCase { "ftp:/\U0001F600", "ftp://xn--e28h/", "ftp://xn--e28h" },
        HostCase { "http://\U0001F4A9.la/", "http://xn--ls8h.la/", "http://xn--ls8h.la" },
        HostCase { "blob:https://i\u2764.ws/x", "blob:https://i%E2%9D%A4.ws/x", "https://xn--i-7iq.ws" },
        // The tatweel, and ASCII punctuation beside a non-ASCII letter.
        HostCase { "https://\u0640.com/", "https://xn--chb.com/", "https://xn--chb.com" },
        HostCase { "https://~\u00e9/", "https://xn--~-bga/", "https://xn--~-bga" },
        // The bidi rule holds for the whole domain once a label is right-to-left.
        HostCase { "https://a.1.\u0645\u062b\u0627\u0644/", nullptr, nullptr },
        HostCase { "https://1.\u0645\u062b\u0627\u0644/", nullptr, nullptr },
        HostCase { "https://a.\u0645\u062b\u0627\u0644/", "https://a.xn--mgbh0fb/", "https://a.xn--mgbh0fb" },
        HostCase { "https://\u0645\u062b\u0627\u06441/", "https://xn--1-ymcl5hc/", "https://xn--1-ymcl5hc" },
        // Joiners only where their context allows them.
        HostCase { "https://a\u200d.com/", nullptr, nullptr },
        HostCase { "https://\u0915\u094d\u200d.com/", "https://xn--11b6iy14e.com/", "https://xn--11b6iy14e.com" },
        // CheckHyphens is off: hyphens anywhere.
        HostCase { "http://-\u00e9/", "http://xn----bga/", "http://xn----bga" },
        HostCase { "http://ab--\u00e9/", "http://xn--ab---epa/", "http://xn--ab---epa" },
        HostCase { "http://\u00e9-/", "http://xn----9fa/", "http://xn----9fa" },
        // VerifyDnsLength is off: labels past 63 bytes.
        HostCase { "https://" + std::string(62, 'a') + "\u00e9/",
            "https://xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-1pf/",
            "https://xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-1pf" },
        HostCase { "https://" + std::string(63, 'a') + ".\u00e9/",
            "https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.xn--9ca/",
            "https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.xn--9ca" },
        // Mapping may leave an IPv4 address.
        HostCase { "http://\uff11\uff12\uff17.0.0.1/", "http://127.0.0.1/", "http://127.0.0.1" }));

// A NUL, raw or percent-encoded, at every place of a label, in a domain that needs
// UTS #46 and in one that does not, fails the host.
TEST(URLTest, RefusesANulAnywhereInAHost)
{
    // The labels mix ASCII and non-ASCII text, and include a right-to-left one, so each path
    // through host processing meets the NUL.
    for (std::string_view label : { "b\u00fccher", "bucher", "\u0645\u062b\u0627\u0644", "i\u2764" }) {
        // `at` runs up to `label.size()`, so the NUL is also tried before and after the whole
        // label.
        for (std::size_t at = 0; at <= label.size(); ++at) {
            // Only between whole code points.
            if (at < label.size() && (static_cast<unsigned char>(label[at]) & 0xC0) == 0x80)
                continue;
            // `"\0"s` is a one-character string. Without the suffix the literal would convert to
            // an empty string.
            for (std::string nul : { "%00"s, "\0"s }) {
                std::string host = std::string(label.substr(0, at)) + nul + std::string(label.substr(at));
                // Three placements: the first label of an ASCII domain, a label after a non-ASCII
                // one, and a label followed by a code point that mapping removes.
                for (const auto& input :
                    { "http://" + host + ".example/", "http://x.\u00e9." + host + "/", "http://" + host + "\u00ad/" }) {
                    // JSON dumping escapes the NUL, so the trace shows which input failed.
                    SCOPED_TRACE(nlohmann::json(input).dump());
                    auto url = URL::parse(input);
                    ASSERT_FALSE(url.has_value()) << url->href();
                    EXPECT_EQ(url.error().message(), "invalid host");
                }
            }
        }
    }
}

// Bytes that are not UTF-8 become U+FFFD before parsing, as a browser's strings
// hold them.
TEST(URLTest, DecodesInputBytesAsUtf8WithReplacement)
{
    // Each replacement character is serialised as the three percent-encoded UTF-8 bytes of U+FFFD,
    // in path, query and fragment alike.
    EXPECT_EQ(URL::parse("http://x/\xff").value().href(), "http://x/%EF%BF%BD");
    EXPECT_EQ(URL::parse("http://x/?\xc3#\xe2\x9d").value().href(), "http://x/?%EF%BF%BD#%EF%BF%BD");
    // Three input bytes here yield three replacements, one per byte.
    EXPECT_EQ(URL::parse("http://x/\xed\xa0\x80").value().href(), "http://x/%EF%BF%BD%EF%BF%BD%EF%BF%BD");
    // Applies to the opaque host of a non-special scheme too, which percent-encodes the
    // replacement.
    EXPECT_EQ(URL::parse("sc://\xf0\x9f/").value().href(), "sc://%EF%BF%BD/");
    auto url = URL::parse("http://u@x/").value();
    // Setters decode their argument the same way as the parser does.
    url.set_username("\xff");
    EXPECT_EQ(url.href(), "http://%EF%BF%BD@x/");
    url.set_pathname("/\xc0\xaf");
    EXPECT_EQ(url.pathname(), "/%EF%BF%BD%EF%BF%BD");
}

TEST(URLTest, DomainToAsciiFollowsTheStandardsFlags)
{
    using platform::url::domain_to_ascii;
    // Uppercase input is lowercased as well as Punycode-encoded.
    EXPECT_EQ(domain_to_ascii("BÜcher.example").value(), "xn--bcher-kva.example");
    // CheckHyphens is false: hyphens at the start and end of a label are kept.
    EXPECT_EQ(domain_to_ascii("-x-.example").value(), "-x-.example");
    EXPECT_EQ(domain_to_ascii("a\xC3\xBC-.example").value(), "xn--a--xka.example");
    // An ASCII domain is only lowercased; in a domain that needs UTS #46, an "xn--"
    // label must be valid Punycode.
    EXPECT_EQ(domain_to_ascii("XN--A.example").value(), "xn--a.example");
    // The error text matches what `URL::parse` reports for a failed host.
    EXPECT_EQ(domain_to_ascii("xn--a.\xC3\x9F").error().message(), "invalid host");
    // CheckBidi and CheckJoiners are on.
    EXPECT_FALSE(domain_to_ascii("\xD9\x8A"
                                 "a")
                     .has_value());
    EXPECT_FALSE(domain_to_ascii("\xE2\x80\x8D.example").has_value());
    // beStrict turns CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength on.
    using platform::url::BeStrict;
    // Strict mode still converts an ordinary international domain.
    EXPECT_EQ(domain_to_ascii("B\u00dccher.example", BeStrict::Yes).value(), "xn--bcher-kva.example");
    // With strict flags, a trailing hyphen, an underscore and a label over 63 bytes each fail.
    EXPECT_FALSE(domain_to_ascii("a\xC3\xBC-.example", BeStrict::Yes).has_value());
    EXPECT_FALSE(domain_to_ascii("a_\xC3\xBC.example", BeStrict::Yes).has_value());
    EXPECT_FALSE(domain_to_ascii(std::string(64, 'a') + "\xC3\xBC.example", BeStrict::Yes).has_value());
    // The same underscore input succeeds without `BeStrict`, because UseSTD3ASCIIRules is then
    // off.
    EXPECT_EQ(domain_to_ascii("a_\xC3\xBC.example").value(), "xn--a_-yka.example");
}

} // namespace
