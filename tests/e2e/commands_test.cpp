// Page commands and browser sign-in end to end: a fixture page starts a sign-in,
// the recording opener receives the start URL, a second launch delivers the
// "kestrafel://auth" link, the main window arrives at the route, and the page
// there takes the verifier once and checks it against the challenge; error links,
// expired codes, open_external and an argument failure through the bridge.
//
// The verifier never leaves the page: the page computes its S256 challenge and
// returns only that, its length and its alphabet check.

#include "harness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

using namespace e2e;

const std::string ORIGIN(Fixture::origin);
const std::string START = ORIGIN + "/api/auth/desktop/start";

// Runs a second instance with the arguments and waits for it to hand them over
// and exit.
std::optional<int> launch_again(const Shell& shell, const std::string& argument)
{
    pid_t pid = shell.launch_again({ argument });
    if (pid <= 0)
        return std::nullopt;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

// A page script: takes the verifier and answers what the test may see of it.
constexpr const char* TAKE_AND_DIGEST = R"(
    const verifier = await window.__KESTRAFEL__.invoke("take_oauth_verifier");
    if (verifier === null)
        return null;
    const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
    const base64 = btoa(String.fromCharCode(...new Uint8Array(digest)));
    return {
        length: verifier.length,
        alphabet: /^[A-Za-z0-9_-]+$/.test(verifier),
        challenge: base64.replaceAll("+", "-").replaceAll("/", "_").replace(/=+$/, ""),
    };)";

// The challenge of a start URL, from its "challenge" pair.
std::string challenge_of(const std::string& url)
{
    auto start = url.find("&challenge=");
    if (start == std::string::npos)
        return {};
    start += 11;
    return url.substr(start, url.find('&', start) - start);
}

class SignInEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        shell.emplace();
        app = fixture.wait_for_page("/app");
        ASSERT_TRUE(app) << shell->stderr_text();
    }

    // Starts a sign-in from the app page and returns the URL the opener received.
    std::string start_sign_in(const std::string& provider)
    {
        auto before = shell->opened().size();
        auto answer = app->run(
            "return await window.__KESTRAFEL__.invoke(\"start_oauth\", { provider: \"" + provider + "\" });");
        EXPECT_TRUE(answer) << answer.error().message();
        EXPECT_EQ(answer.value_or(json("failed")), json(nullptr));
        EXPECT_TRUE(shell->wait_for_opened(before + 1));
        auto opened = shell->opened();
        return opened.size() > before ? opened[before] : std::string();
    }

    // Delivers a deep link through a second launch and returns the main window's
    // page at `path` that loaded afterwards.
    std::optional<Page> follow(const std::string& link, const std::string& path)
    {
        auto mark = fixture.hello_count();
        EXPECT_EQ(launch_again(*shell, link), 0);
        return fixture.wait_for_page(path, mark);
    }

    Fixture fixture;
    std::optional<Shell> shell;
    std::optional<Page> app;
};

TEST_F(SignInEndToEnd, ACodeLinkLeadsToDesktopLoginWhereThePageTakesTheVerifierOnce)
{
    auto url = start_sign_in("google");
    ASSERT_EQ(url.rfind(START + "?provider=google&challenge=", 0), 0u) << url;
    auto challenge = challenge_of(url);
    EXPECT_EQ(challenge.size(), 43u);
    EXPECT_EQ(url.find("redirect"), std::string::npos);

    auto login = follow("kestrafel://auth?code=e2e-Code_0123456789", "/desktop-login");
    ASSERT_TRUE(login) << shell->stderr_text();
    EXPECT_EQ(login->hello()["href"], ORIGIN + "/desktop-login#code=e2e-Code_0123456789");

    auto taken = login->run(TAKE_AND_DIGEST);
    ASSERT_TRUE(taken) << taken.error().message();
    ASSERT_TRUE(taken->is_object()) << "no verifier was pending";
    EXPECT_EQ((*taken)["length"], 43);
    EXPECT_EQ((*taken)["alphabet"], true);
    EXPECT_EQ((*taken)["challenge"], challenge);

    auto again = login->run(TAKE_AND_DIGEST);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, json(nullptr));
}

TEST_F(SignInEndToEnd, AnErrorLinkDiscardsTheVerifierAndLeadsToTheLoginPage)
{
    start_sign_in("apple");
    auto login = follow("kestrafel://auth?error=access_denied", "/login");
    ASSERT_TRUE(login) << shell->stderr_text();
    EXPECT_EQ(login->hello()["href"], ORIGIN + "/login?error=access_denied");
    auto taken = login->run(TAKE_AND_DIGEST);
    ASSERT_TRUE(taken) << taken.error().message();
    EXPECT_EQ(*taken, json(nullptr));
}

TEST_F(SignInEndToEnd, ACodeWithoutAPendingVerifierHasExpired)
{
    auto login = follow("kestrafel://auth?code=abcdEFGH1234", "/login");
    ASSERT_TRUE(login) << shell->stderr_text();
    EXPECT_EQ(login->hello()["href"], ORIGIN + "/login?error=desktop_auth_expired");
}

TEST_F(SignInEndToEnd, AnUnknownProviderIsRefusedAndNothingIsOpened)
{
    auto answer = app->run(R"(return await window.__KESTRAFEL__.invoke("start_oauth", { provider: "Google" });)");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "unknown provider");
    EXPECT_TRUE(shell->opened().empty());
}

TEST_F(SignInEndToEnd, OpenExternalHandsTheNormalisedUrlToTheOpenerAndRefusesOtherSchemes)
{
    auto answer = app->run(
        R"(return await window.__KESTRAFEL__.invoke("open_external", { url: "HTTPS://Help.KestrafelApp.COM" });)");
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, json(nullptr));
    ASSERT_TRUE(shell->wait_for_opened(1));
    EXPECT_EQ(shell->opened()[0], "https://help.kestrafelapp.com/");

    answer = app->run(R"(return await window.__KESTRAFEL__.invoke("open_external", { url: "ftp://example.com/f" });)");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "unsupported scheme");
    EXPECT_EQ(shell->opened().size(), 1u);
}

TEST_F(SignInEndToEnd, ATaskCommandsArgumentFailureReachesThePage)
{
    auto answer = app->run(R"(return await window.__KESTRAFEL__.invoke("copy_secret", { text: "x" });)");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(),
        "invalid args `seconds` for command `copy_secret`: command copy_secret missing required key seconds");
}

} // namespace
