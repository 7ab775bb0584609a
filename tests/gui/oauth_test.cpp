// Deep links on real GTK and WebKit: oauth::handle_deep_link routes the shell's
// main window, built by windows::create_main in an application that keeps an
// OAuthState, and discards the pending verifier only for sign-in error links. The
// web origin is the shipped one, unreachable here: the address the main window
// starts to load is what counts.
//
// Verifiers are compared with EXPECT_TRUE(a == b) so that no failure prints one.

#include "manifest/embedded_assets.h"
#include "manifest/settings.h"
#include "oauth.h"
#include "platform/webview/assets.h"
#include "webview_support.h"
#include "windows.h"

#include <gtest/gtest.h>

namespace {

namespace wv = platform::webview;
using namespace test_support;

const std::string ORIGIN(manifest::web_origin);
const std::string RESTING_PAGE = std::string(wv::app_asset_origin) + "/offline.html";

// The application of this test process, with OAuthState in its store, and its
// main window.
class DeepLinks : public testing::Test {
protected:
    static wv::App& shell()
    {
        static std::optional<wv::App> instance;
        if (!instance) {
            wv::Context context;
            context.assets = manifest::embedded_asset_table();
            auto built = wv::AppBuilder().manage(std::make_shared<oauth::OAuthState>()).build(std::move(context));
            if (!built) {
                ADD_FAILURE() << built.error().message();
                std::abort();
            }
            instance.emplace(std::move(*built));
        }
        return *instance;
    }
    static wv::Window main() { return *shell().window("main"); }
    static oauth::OAuthState& state() { return *shell().state<oauth::OAuthState>(); }

    static void SetUpTestSuite()
    {
        RecordingOpener::install();
        if (!shell().window("main")) {
            ASSERT_TRUE(windows::create_main(shell()));
        }
    }

    // Each test starts with the main window hidden on the offline page, and no
    // verifier pending.
    void SetUp() override
    {
        auto resting = platform::url::URL::parse(RESTING_PAGE);
        (void)main().navigate(*resting);
        ASSERT_TRUE(pump_until([] { return uri(main()) == RESTING_PAGE; }));
        (void)main().hide();
        ASSERT_TRUE(pump_until([] { return !main().is_visible(); }));
        state().verifier.reset();
    }

    static void deliver(const std::string& link)
    {
        auto url = platform::url::URL::parse(link);
        ASSERT_TRUE(url) << url.error().message();
        oauth::handle_deep_link(shell(), *url);
    }
};

struct LinkCase {
    std::string link;
    bool pending_before;
    std::string route; // relative to web_origin; empty: no navigation
    bool pending_after;
};

class DeepLinkRoutes : public DeepLinks, public testing::WithParamInterface<LinkCase> { };

TEST_P(DeepLinkRoutes, ShowTheMainWindowAtTheRouteAndKeepTheVerifierUnlessAnErrorArrives)
{
    auto& c = GetParam();
    std::optional<std::string> verifier;
    if (c.pending_before) {
        verifier = oauth::new_verifier();
        state().verifier = verifier;
    }
    deliver(c.link);
    // On the main thread the navigation starts before handle_deep_link returns.
    EXPECT_EQ(uri(main()), c.route.empty() ? RESTING_PAGE : ORIGIN + c.route);
    EXPECT_TRUE(pump_until([] { return main().is_visible(); }));
    EXPECT_EQ(state().verifier.has_value(), c.pending_after);
    if (c.pending_after) {
        EXPECT_TRUE(state().verifier == verifier);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DeepLinkRoutes,
    testing::Values(LinkCase { "kestrafel://auth?code=abcdEFGH", true, "/desktop-login#code=abcdEFGH", true },
        LinkCase { "KESTRAFEL://auth?code=Ab0-_xyZ", true, "/desktop-login#code=Ab0-_xyZ", true },
        LinkCase { "kestrafel://auth?code=abcdEFGH", false, "/login?error=desktop_auth_expired", false },
        LinkCase { "kestrafel://auth?code=abcdEFG", true, "/login?error=desktop_auth_invalid", true },
        LinkCase { "kestrafel://auth?code=abc+defgh", true, "/login?error=desktop_auth_invalid", true },
        LinkCase { "kestrafel://auth?error=access_denied", true, "/login?error=access_denied", false },
        LinkCase { "kestrafel://auth?error=Denied", true, "/login?error=desktop_auth_invalid", false },
        LinkCase { "kestrafel://auth", true, "/login?error=desktop_auth_invalid", false },
        LinkCase { "kestrafel://open", true, "", true },
        LinkCase { "kestrafel://open?code=abcdEFGH", false, "", false }));

TEST_F(DeepLinks, LinksWithAnotherHostOrNoHostDoNothingAtAll)
{
    state().verifier = oauth::new_verifier();
    auto verifier = state().verifier;
    for (const char* link : { "kestrafel://AUTH?code=abcdEFGH", "kestrafel:auth?code=abcdEFGH",
             "kestrafel://other?error=x", "https://kestrafelapp.com/desktop-login" }) {
        SCOPED_TRACE(link);
        deliver(link);
        // On the main thread a window operation would have taken effect already.
        EXPECT_EQ(uri(main()), RESTING_PAGE);
        EXPECT_FALSE(main().is_visible());
        EXPECT_TRUE(state().verifier == verifier);
    }
}

} // namespace
