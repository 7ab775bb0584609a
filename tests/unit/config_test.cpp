/*
 * Checks the URL policy in config against tables. Each row's URL text is parsed with
 * platform::url::URL::parse, and the parsed URL goes to navigation and frame_policy or to
 * is_kestrafel and is_checkout. Each verdict is compared with the row. The hosts in the rows come
 * from the manifest settings, so the tables follow whatever web host and checkout domains the
 * manifest holds. The two policy functions disagree only on http and https rows: there
 * frame_policy gives InApp to every row, while navigation keeps InApp for the accepted origins and
 * gives External to the rest.
 */
#include "config.h"
#include "manifest/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using config::Navigation;

// One row: the URL text and the verdicts expected from navigation and from frame_policy.
struct PolicyCase {
    std::string url;
    Navigation navigation;
    Navigation frame_policy;
};

// Lets gtest print a failing row as its URL rather than as the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PolicyCase& c) { return out << c.url; }

// Built from manifest values when the test binary starts; checkout_domains is read at indexes 0
// and 1, so it must hold at least two entries.
const std::string host(manifest::web_host);
const std::string paddle(manifest::checkout_domains[0]);
const std::string paypal(manifest::checkout_domains[1]);

class NavigationPolicy : public testing::TestWithParam<PolicyCase> { };

TEST_P(NavigationPolicy, GivesTheVerdictOfBothFunctions)
{
    // A URL the parser rejects ends the case at once; the streamed message, which calls error(),
    // is only evaluated when the assertion fails.
    auto url = platform::url::URL::parse(GetParam().url);
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(config::navigation(*url), GetParam().navigation);
    EXPECT_EQ(config::frame_policy(*url), GetParam().frame_policy);
}

// Host matching works on whole labels. A sub-domain at any depth, or another port, stays InApp. A
// name that only ends with the host text ("not" + host) or only starts with it (host +
// ".evil.test") is External. Plain http to an accepted host is External for navigation yet InApp
// as a frame. The scheme without the -app suffix is Blocked, so only the asset scheme is in-app.
INSTANTIATE_TEST_SUITE_P(Table, NavigationPolicy,
    testing::Values(
        // The embedded pages, by scheme and by the app-asset host over http(s).
        PolicyCase { "kestrafel-app://localhost/index.html", Navigation::InApp, Navigation::InApp },
        PolicyCase { "kestrafel-app://localhost", Navigation::InApp, Navigation::InApp },
        PolicyCase { "http://kestrafel.localhost/index.html", Navigation::InApp, Navigation::InApp },
        PolicyCase { "https://kestrafel.localhost/", Navigation::InApp, Navigation::InApp },
        // The web application: its origin, sub-domains, another port; never plain http.
        PolicyCase { "https://" + host, Navigation::InApp, Navigation::InApp },
        PolicyCase { "https://" + host + "/app/quick?x=1", Navigation::InApp, Navigation::InApp },
        PolicyCase { "https://vault." + host + "/app", Navigation::InApp, Navigation::InApp },
        PolicyCase { "https://a.b." + host + "/", Navigation::InApp, Navigation::InApp },
        PolicyCase { "https://" + host + ":8443/app", Navigation::InApp, Navigation::InApp },
        PolicyCase { "http://" + host, Navigation::External, Navigation::InApp },
        PolicyCase { "http://vault." + host, Navigation::External, Navigation::InApp },
        PolicyCase { "https://not" + host, Navigation::External, Navigation::InApp },
        PolicyCase { "https://" + host + ".evil.test", Navigation::External, Navigation::InApp },
        // The checkout providers over https only.
        PolicyCase { "https://" + paddle + "/checkout", Navigation::InApp, Navigation::InApp },
        PolicyCase { "https://buy." + paddle + "/", Navigation::InApp, Navigation::InApp },
        PolicyCase { "https://www." + paypal + "/checkoutnow", Navigation::InApp, Navigation::InApp },
        PolicyCase { "http://" + paddle + "/checkout", Navigation::External, Navigation::InApp },
        PolicyCase { "http://www." + paypal, Navigation::External, Navigation::InApp },
        PolicyCase { "https://not" + paddle, Navigation::External, Navigation::InApp },
        // Telephone and mail.
        PolicyCase { "tel:+15551234567", Navigation::External, Navigation::External },
        PolicyCase { "mailto:support@example.com", Navigation::External, Navigation::External },
        // Schemes that stay in the page.
        PolicyCase { "data:text/html,<p>x</p>", Navigation::InApp, Navigation::InApp },
        PolicyCase { "blob:https://" + host + "/0b8f5b1e", Navigation::InApp, Navigation::InApp },
        PolicyCase { "about:blank", Navigation::InApp, Navigation::InApp },
        PolicyCase { "about:srcdoc", Navigation::InApp, Navigation::InApp },
        // Other sites.
        PolicyCase { "https://example.com/", Navigation::External, Navigation::InApp },
        PolicyCase { "http://127.0.0.1:8080/", Navigation::External, Navigation::InApp },
        // Every other scheme.
        PolicyCase { "file:///etc/passwd", Navigation::Blocked, Navigation::Blocked },
        PolicyCase { "ftp://example.com/file", Navigation::Blocked, Navigation::Blocked },
        PolicyCase { "ws://example.com/socket", Navigation::Blocked, Navigation::Blocked },
        PolicyCase { "wss://" + host + "/socket", Navigation::Blocked, Navigation::Blocked },
        PolicyCase { "javascript:alert(1)", Navigation::Blocked, Navigation::Blocked },
        PolicyCase { "zoommtg://zoom.us/join", Navigation::Blocked, Navigation::Blocked },
        PolicyCase { "kestrafel://auth?code=x", Navigation::Blocked, Navigation::Blocked }));

// Expected answers of is_kestrafel and is_checkout for one URL.
struct PredicateCase {
    std::string url;
    bool kestrafel;
    bool checkout;
};

std::ostream& operator<<(std::ostream& out, const PredicateCase& c) { return out << c.url; }

class Predicates : public testing::TestWithParam<PredicateCase> { };

TEST_P(Predicates, RecogniseTheApplicationAndTheCheckoutProviders)
{
    auto url = platform::url::URL::parse(GetParam().url);
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(config::is_kestrafel(*url), GetParam().kestrafel);
    EXPECT_EQ(config::is_checkout(*url), GetParam().checkout);
}

// Both predicates require https and a host equal to, or a sub-domain of, the configured domain,
// with any port. The domain text appearing elsewhere, as a prefix of another label, or in a mailto
// address, gives false.
INSTANTIATE_TEST_SUITE_P(Table, Predicates,
    testing::Values(PredicateCase { std::string(manifest::web_origin), true, false },
        PredicateCase { "https://sub." + host + ":444/", true, false },
        PredicateCase { "http://" + host + "/", false, false },
        PredicateCase { "https://x" + host + "/", false, false }, PredicateCase { "https://" + paddle, false, true },
        PredicateCase { "https://sandbox-buy." + paddle + ":8443/", false, true },
        PredicateCase { "https://" + paypal + ".example.com", false, false },
        PredicateCase { "https://x" + paypal, false, false }, PredicateCase { "http://" + paypal, false, false },
        PredicateCase { "mailto:billing@" + paddle, false, false },
        PredicateCase { "data:text/plain,x", false, false }));

} // namespace
