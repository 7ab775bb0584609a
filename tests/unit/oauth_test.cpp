// The verifier is a secret even in tests: no assertion here prints one. Verifiers
// are compared with EXPECT_TRUE(a == b), which reports no values on failure.

#include "commands.h"
#include "fake_launcher.h"
#include "manifest/settings.h"
#include "oauth.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace {

using oauth::DeepLinkAction;

// Every start URL these tests expect is built on web_origin, so START follows whatever origin the
// settings name.
const std::string ORIGIN(manifest::web_origin);
const std::string START = ORIGIN + "/api/auth/desktop/start";

// 32 bytes in unpadded base64url take ceil(32 * 4 / 3) = 43 characters. Verifiers and SHA-256
// challenges both have that shape, so one check serves both.
bool is_base64url_43(const std::string& text)
{
    if (text.size() != 43)
        return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

// The "challenge" value of a start URL (it needs no decoding: base64url only).
std::string challenge_of(std::string_view url)
{
    auto start = url.find("&challenge=");
    if (start == std::string_view::npos)
        return {};
    // Skips the 11 characters of "&challenge="; the value runs to the next '&' or to the end of
    // the URL.
    start += 11;
    auto end = url.find('&', start);
    return std::string(url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

TEST(Pkce, TheRfc7636AppendixBExample)
{
    // RFC 7636 Appendix B: the 32 octets, their base64url encoding as the
    // verifier, and its S256 challenge.
    const std::array<unsigned char, 32> octets { 116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187,
        186, 22, 212, 37, 77, 105, 214, 191, 240, 91, 88, 5, 88, 83, 132, 141, 121 };
    EXPECT_EQ(oauth::verifier_from_bytes(octets), "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(
        oauth::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, ChallengeIsTheUnpaddedBase64urlOfSha256)
{
    // Values computed independently (Python's hashlib and base64).
    EXPECT_EQ(
        oauth::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFXjONbAk"), "Q04iFEUzKUSjCwvQxzXAhnCave4fmnoUa2u8I2o6OXk");
    // An empty verifier is still hashed rather than refused, and it yields the usual 43
    // characters.
    EXPECT_EQ(oauth::challenge(""), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
}

TEST(Pkce, VerifiersAre43Base64urlCharactersAndNeverRepeat)
{
    std::set<std::string> seen;
    // 200 fresh verifiers must all differ; an insert into the set that returns false would mean a
    // repeat.
    for (int i = 0; i < 200; ++i) {
        auto verifier = oauth::new_verifier();
        EXPECT_TRUE(is_base64url_43(verifier));
        EXPECT_TRUE(is_base64url_43(oauth::challenge(verifier)));
        EXPECT_TRUE(seen.insert(std::move(verifier)).second);
    }
}

struct StartUrlCase {
    const char* provider;
    // nullopt leaves the redirect pair out entirely, while an empty string still adds "redirect=".
    std::optional<const char*> redirect;
    const char* expected_query; // nullptr: "unknown provider"
};

class StartUrl : public testing::TestWithParam<StartUrlCase> { };

TEST_P(StartUrl, ProviderChallengeAndRedirectInThatOrderFormEncoded)
{
    auto& c = GetParam();
    const std::string challenge = "E9cQ6N6Xc5HW3GFXKdvnqgSiE-1bHGBs5Sbq2KxMhJc";
    // Turns the case's optional C string into the optional string_view that start_url takes,
    // keeping nullopt apart from an empty text.
    auto redirect = c.redirect ? std::optional<std::string_view>(*c.redirect) : std::nullopt;
    auto url = oauth::start_url(c.provider, challenge, redirect);
    // A null expected query marks a provider that start_url must refuse with "unknown provider".
    if (!c.expected_query) {
        ASSERT_FALSE(url);
        EXPECT_EQ(url.error().message(), "unknown provider");
        return;
    }
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(*url, START + "?" + c.expected_query);
}

// The encoding cases trace the rule: '/' becomes %2F, '~' becomes %7E and a literal '+' becomes
// %2B, and each byte of a UTF-8 character gets its own escape.
INSTANTIATE_TEST_SUITE_P(Cases, StartUrl,
    testing::Values(
        // Exactly the two pairs without a redirect.
        StartUrlCase { "apple", std::nullopt, "provider=apple&challenge=E9cQ6N6Xc5HW3GFXKdvnqgSiE-1bHGBs5Sbq2KxMhJc" },
        StartUrlCase {
            "google", std::nullopt, "provider=google&challenge=E9cQ6N6Xc5HW3GFXKdvnqgSiE-1bHGBs5Sbq2KxMhJc" },
        // An empty redirect still adds its pair.
        StartUrlCase {
            "google", "", "provider=google&challenge=E9cQ6N6Xc5HW3GFXKdvnqgSiE-1bHGBs5Sbq2KxMhJc&redirect=" },
        // Space as "+", everything but A-Z a-z 0-9 * - . _ percent-encoded in upper case.
        StartUrlCase { "google", "/app/vault?tab=a b&x=~1#top",
            "provider=google&challenge=E9cQ6N6Xc5HW3GFXKdvnqgSiE-1bHGBs5Sbq2KxMhJc"
            "&redirect=%2Fapp%2Fvault%3Ftab%3Da+b%26x%3D%7E1%23top" },
        StartUrlCase { "apple", "*-._+\xC3\xA9",
            "provider=apple&challenge=E9cQ6N6Xc5HW3GFXKdvnqgSiE-1bHGBs5Sbq2KxMhJc"
            "&redirect=*-._%2B%C3%A9" },
        // Letter case counts.
        StartUrlCase { "Google", std::nullopt, nullptr }, StartUrlCase { "APPLE", std::nullopt, nullptr },
        StartUrlCase { "google ", std::nullopt, nullptr }, StartUrlCase { "", std::nullopt, nullptr },
        StartUrlCase { "github", "/x", nullptr }));

struct ParseCase {
    std::string url;
    // nullopt means parse_deep_link must not recognise the link at all.
    std::optional<DeepLinkAction> expected;
};

// Build the three action kinds in the form the expectations compare against.
DeepLinkAction auth(std::string code) { return { DeepLinkAction::Auth { std::move(code) } }; }
DeepLinkAction auth_error(std::string error) { return { DeepLinkAction::AuthError { std::move(error) } }; }
DeepLinkAction open() { return { DeepLinkAction::Open {} }; }

TEST(DeepLink, ParsedBySchemeHostAndFirstCodeOrErrorPair)
{
    const std::string a64(64, 'a');
    const std::string a65(65, 'a');
    // The scheme is matched regardless of case, but the host must match exactly and undecoded, and
    // the path and fragment are ignored. Pair names are percent-decoded, and a code pair wins over
    // any error pair. For each name only the first pair counts. An error must be 1 to 64
    // lower-case letters or underscores; otherwise it becomes desktop_auth_invalid, as does a link
    // with neither pair. An open link ignores its query.
    const std::vector<ParseCase> cases {
        { "kestrafel://auth?code=abcdEFGH", auth("abcdEFGH") },
        { "kestrafel://auth?code=", auth("") },
        { "kestrafel://auth?code", auth("") },
        { "kestrafel://auth?code=a+bcdefgh", auth("a bcdefgh") },
        { "kestrafel://auth?code=abc%2Ddefgh", auth("abc-defgh") },
        { "kestrafel://auth?%63ode=abcdefgh", auth("abcdefgh") },
        { "kestrafel://auth?error=access_denied&code=12345678", auth("12345678") },
        { "kestrafel://auth?code=first123&code=second12", auth("first123") },
        { "kestrafel://auth/any/path?code=abcdefgh#fragment", auth("abcdefgh") },
        { "KESTRAFEL://auth?code=abcdefgh", auth("abcdefgh") },
        { "kestrafel://auth?error=access_denied", auth_error("access_denied") },
        { "kestrafel://auth?error=_", auth_error("_") },
        { "kestrafel://auth?error=" + a64, auth_error(a64) },
        { "kestrafel://auth?error=" + a65, auth_error("desktop_auth_invalid") },
        { "kestrafel://auth?error=Access_denied", auth_error("desktop_auth_invalid") },
        { "kestrafel://auth?error=denied1", auth_error("desktop_auth_invalid") },
        { "kestrafel://auth?error=", auth_error("desktop_auth_invalid") },
        { "kestrafel://auth?error=BAD&error=good", auth_error("desktop_auth_invalid") },
        { "kestrafel://auth?other=1", auth_error("desktop_auth_invalid") },
        { "kestrafel://auth", auth_error("desktop_auth_invalid") },
        { "kestrafel://auth#code=abcdefgh", auth_error("desktop_auth_invalid") },
        { "kestrafel://open", open() },
        { "kestrafel://open?code=abcdefgh", open() },
        { "kestrafel://open/x?error=y#z", open() },
        { "kestrafel://AUTH?code=abcdefgh", std::nullopt },
        { "kestrafel://Open", std::nullopt },
        { "kestrafel://%61uth?code=abcdefgh", std::nullopt },
        { "kestrafel:auth?code=abcdefgh", std::nullopt },
        { "kestrafel:///auth?code=abcdefgh", std::nullopt },
        { "kestrafel://other?code=abcdefgh", std::nullopt },
        { "kestrafel://auth.example?code=abcdefgh", std::nullopt },
        { "https://auth/?code=abcdefgh", std::nullopt },
        { "kestrafelx://auth?code=abcdefgh", std::nullopt },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = platform::url::URL::parse(c.url);
        // Every case is a URL the generic parser accepts, so a missing action reflects
        // parse_deep_link alone.
        ASSERT_TRUE(url) << url.error().message();
        auto action = oauth::parse_deep_link(*url);
        ASSERT_EQ(action.has_value(), c.expected.has_value());
        if (action) {
            EXPECT_TRUE(*action == *c.expected);
        }
    }
}

struct TargetCase {
    const char* label;
    DeepLinkAction action;
    bool pending;
    std::optional<std::string> expected;
};

TEST(DeepLink, TargetRoutesValidCodesToTheFragmentAndErrorsToTheLoginQuery)
{
    const std::string c8 = "Ab0-_xyZ";
    const std::string c128(128, 'x');
    // A code is usable only if it is 8 to 128 bytes of A-Z, a-z, 0-9, '-' and '_'. A usable code
    // goes to the fragment when a sign-in is pending and becomes desktop_auth_expired when none
    // is. An unusable code is desktop_auth_invalid either way, errors pass into the login query,
    // and open links give no target.
    const std::vector<TargetCase> cases {
        { "8 bytes, pending", auth(c8), true, "/desktop-login#code=" + c8 },
        { "128 bytes, pending", auth(c128), true, "/desktop-login#code=" + c128 },
        { "valid, none pending", auth(c8), false, "/login?error=desktop_auth_expired" },
        { "7 bytes", auth("abcdefg"), true, "/login?error=desktop_auth_invalid" },
        { "129 bytes", auth(std::string(129, 'x')), true, "/login?error=desktop_auth_invalid" },
        { "129 bytes, none pending", auth(std::string(129, 'x')), false, "/login?error=desktop_auth_invalid" },
        { "empty", auth(""), true, "/login?error=desktop_auth_invalid" },
        { "space", auth("abc defgh"), true, "/login?error=desktop_auth_invalid" },
        { "dot", auth("abc.defgh"), true, "/login?error=desktop_auth_invalid" },
        { "hash", auth("abcd#efgh"), true, "/login?error=desktop_auth_invalid" },
        { "non-ASCII", auth("abcdefg\xC3\xA9"), true, "/login?error=desktop_auth_invalid" },
        { "error, pending", auth_error("access_denied"), true, "/login?error=access_denied" },
        { "error, none pending", auth_error("desktop_auth_invalid"), false, "/login?error=desktop_auth_invalid" },
        { "open, pending", open(), true, std::nullopt },
        { "open, none pending", open(), false, std::nullopt },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(oauth::deep_link_target(c.action, c.pending), c.expected);
    }
}

TEST(DeepLink, ADeliveryIsActedUponOnceAtItsLastSignInLink)
{
    struct Case {
        const char* label;
        std::string payload;
        std::optional<std::string> acted_on;
        std::size_t ignored;
    };
    // 20,000 sign-in links plus one open link make 20,001 items, so the last sign-in link,
    // code19999x, is acted on and the other 20,000 count as ignored.
    std::string many = "[";
    for (int i = 0; i < 20000; ++i)
        many += "\"kestrafel://auth?code=code" + std::to_string(i) + "x\",";
    many += "\"kestrafel://open\"]";
    // In every case that yields a link, ignored is the item count minus one. A sign-in link is
    // preferred even over a later open link, and one malformed item voids the whole delivery.
    const Case cases[] = {
        { "one link", R"(["kestrafel://auth?code=abcdefgh"])", "kestrafel://auth?code=abcdefgh", 0 },
        { "the last sign-in link", R"(["kestrafel://auth?code=first123", "kestrafel://auth?error=access_denied"])",
          "kestrafel://auth?error=access_denied", 1 },
        { "a sign-in link before an open link",
          R"(["kestrafel://auth?code=abcdefgh", "kestrafel://open", "kestrafel://elsewhere"])",
          "kestrafel://auth?code=abcdefgh", 2 },
        { "no sign-in link: the last", R"(["kestrafel://open", "kestrafel://nothing"])", "kestrafel://nothing", 1 },
        { "20,000 links", many, "kestrafel://auth?code=code19999x", 20000 },
        { "empty", "[]", std::nullopt, 0 },
        { "not an array", R"({"url": "kestrafel://open"})", std::nullopt, 0 },
        { "not JSON", "[\"kestrafel://open\"", std::nullopt, 0 },
        { "an item that is not text", R"(["kestrafel://open", 1])", std::nullopt, 0 },
        { "an item that is not a URL", R"(["kestrafel://open", "no url"])", std::nullopt, 0 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto link = oauth::link_to_act_on(c.payload);
        ASSERT_EQ(link.has_value(), c.acted_on.has_value());
        if (!link)
            continue;
        EXPECT_EQ(link->url.href(), *c.acted_on);
        EXPECT_EQ(link->ignored, c.ignored);
    }
}

// start_oauth and take_oauth_verifier against a stand-in launcher. The
// application handle is not used by these bodies.
class SignIn : public testing::Test {
protected:
    platform::webview::App app { nullptr };
    // Holds the pending verifier between start_oauth and take_oauth_verifier; each test starts
    // with a fresh one.
    oauth::OAuthState state;
};

TEST_F(SignIn, StartKeepsTheVerifierWhoseChallengeTheBrowserGetsAndTakeAnswersItOnce)
{
    // The fake launcher exits with the given status and records each URL it receives, followed by
    // a newline.
    FakeLauncher launcher(0);
    ASSERT_TRUE(commands::start_oauth(app, state, "google", std::nullopt));
    auto url = launcher.record();
    // rfind at position 0 is a prefix test: the URL must begin with the endpoint, the provider and
    // the challenge name.
    ASSERT_EQ(url.rfind(START + "?provider=google&challenge=", 0), 0u);
    ASSERT_EQ(url.back(), '\n');
    url.pop_back();
    EXPECT_EQ(url.find("verifier"), std::string::npos);

    // Taking the verifier empties the state, so the second take below finds nothing.
    auto verifier = commands::take_oauth_verifier(state);
    ASSERT_TRUE(verifier.has_value());
    EXPECT_TRUE(is_base64url_43(*verifier));
    EXPECT_TRUE(oauth::challenge(*verifier) == challenge_of(url));
    // The verifier itself never travels in the URL.
    EXPECT_TRUE(url.find(*verifier) == std::string::npos);
    EXPECT_FALSE(commands::take_oauth_verifier(state).has_value());
}

TEST_F(SignIn, ASecondStartReplacesThePendingVerifier)
{
    FakeLauncher launcher(0);
    ASSERT_TRUE(commands::start_oauth(app, state, "google", std::nullopt));
    ASSERT_TRUE(commands::start_oauth(app, state, "apple", "/app"));
    auto record = launcher.record();
    // The record holds both launched URLs; the text after the first newline is the second start's
    // URL.
    auto second = record.substr(record.find('\n') + 1);
    ASSERT_EQ(second.rfind(START + "?provider=apple&challenge=", 0), 0u);
    second.pop_back();
    // The redirect pair is cut off first, so only the challenge value is compared.
    auto challenge = challenge_of(second.substr(0, second.find("&redirect=")));

    auto verifier = commands::take_oauth_verifier(state);
    ASSERT_TRUE(verifier.has_value());
    // The kept verifier matches the apple URL's challenge, so the second start replaced the first
    // verifier.
    EXPECT_TRUE(oauth::challenge(*verifier) == challenge);
    EXPECT_FALSE(commands::take_oauth_verifier(state).has_value());
}

TEST_F(SignIn, AnUnknownProviderStoresNothingAndOpensNothing)
{
    FakeLauncher launcher(0);
    // Seeds a pending verifier so the test can see it survive the refused start unchanged.
    state.verifier = oauth::new_verifier();
    auto earlier = state.verifier;
    auto result = commands::start_oauth(app, state, "Google", std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "unknown provider");
    EXPECT_EQ(launcher.record(), "");
    EXPECT_TRUE(state.verifier == earlier);
}

TEST_F(SignIn, AnOpenerFailureIsTheAnswerAndTheNewVerifierStaysPending)
{
    // Status 4 makes the launcher fail only after it has received the URL.
    FakeLauncher launcher(4);
    auto result = commands::start_oauth(app, state, "apple", std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Launcher xdg-open failed with exit status: 4");
    auto url = launcher.record();
    url.pop_back();
    // The verifier is stored before the launcher runs, so it stays pending even though start_oauth
    // returns the launcher's failure.
    auto verifier = commands::take_oauth_verifier(state);
    ASSERT_TRUE(verifier.has_value());
    EXPECT_TRUE(oauth::challenge(*verifier) == challenge_of(url));
}

} // namespace
