// The shell's windows end to end: the start page hands over to the fixture's
// "/app", the origin global in the main window only, the offline page and its
// retry, outside links and new-window requests through the opener, check-out
// pop-ups, closing and the quick window's hot key.

#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>

namespace {

using namespace e2e;

const std::string origin(Fixture::origin);

// The newest top-level page of the main window at `path`.
std::optional<Page> main_page(Fixture& fixture, const std::string& path, std::size_t after = 0)
{
    auto page = fixture.wait_for_page(path, after);
    return page;
}

bool viewable(std::optional<unsigned long> window)
{
    if (!window)
        return false;
    auto g = x11::geometry(*window);
    return g && g->viewable;
}

class StartPageEndToEnd : public testing::TestWithParam<int> { };

TEST_P(StartPageEndToEnd, HandsTheMainWindowToTheApp)
{
    Fixture fixture;
    fixture.set_health_status(GetParam());
    Shell shell;
    auto app = main_page(fixture, "/app");
    ASSERT_TRUE(app) << shell.stderr_text();
    EXPECT_EQ(app->hello()["href"], origin + "/app");
    EXPECT_EQ(app->hello()["origin"], origin);
    EXPECT_EQ(app->hello()["top"], true);
    EXPECT_EQ(fixture.health_requests(), 1);
    // Replaced, not pushed: the window's history never returns to the start page.
    auto length = app->run("return history.length;");
    ASSERT_TRUE(length) << length.error().message();
    EXPECT_EQ(*length, 1);
    ASSERT_TRUE(wait_until([] { return viewable(x11::shell_window("main")); }));
}

INSTANTIATE_TEST_SUITE_P(HealthStatus, StartPageEndToEnd, testing::Values(200, 500));

TEST(OriginGlobal, IsInEveryMainDocumentButNotInFramesNorTheQuickWindow)
{
    Fixture fixture;
    Shell shell;
    auto app = main_page(fixture, "/app");
    ASSERT_TRUE(app) << shell.stderr_text();
    auto frame = fixture.wait_for_page("/e2e/frame");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->hello()["top"], false);
    EXPECT_EQ(frame->hello()["origin"], nullptr);
    auto quick = fixture.wait_for_page("/app/quick");
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->hello()["origin"], nullptr);

    auto mark = fixture.hello_count();
    app->start("location.href = '/desktop-login';");
    auto next = fixture.wait_for_page("/desktop-login", mark);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->hello()["origin"], origin);
}

TEST(OfflinePageEndToEnd, ShowsWhenNothingListensAndRetriesFromTheKeyboard)
{
    Shell shell;
    ASSERT_TRUE(wait_until([] { return viewable(x11::shell_window("main")); })) << shell.stderr_text();
    // Nothing listened when the start page asked; now the site is back. The only
    // way to "/app" is the offline page's retry button (Tab focuses it, Return
    // presses it); a press while still on the start page would do nothing.
    Fixture fixture;
    auto main = *x11::shell_window("main");
    std::optional<Page> app;
    for (int attempt = 0; attempt < 20 && !app; ++attempt) {
        run_command("xdotool windowactivate --sync " + std::to_string(main) + " key Tab Return 2>/dev/null");
        app = fixture.wait_for_page("/app", 0, 2s);
    }
    ASSERT_TRUE(app);
    EXPECT_EQ(fixture.health_requests(), 1);
}

TEST(OutsideLinks, GoToTheOpenerAndTheWindowKeepsItsPage)
{
    Fixture fixture;
    Shell shell;
    auto app = main_page(fixture, "/app");
    ASSERT_TRUE(app) << shell.stderr_text();
    auto mark = fixture.hello_count();
    app->start("location.href = '/pages/second';");
    auto second = fixture.wait_for_page("/pages/second", mark);
    ASSERT_TRUE(second);

    // Another site (same server, another host name): its response arrives, goes
    // to the opener, and the window keeps the page it was leaving; the other
    // site's page never runs there. (The navigation ends the page's pending
    // requests, its channel for steps among them: it speaks through reports.)
    ASSERT_TRUE(second->run("let n = 0; setInterval(() => window.e2e.report('alive', ++n), 100); return true;"));
    second->start("location.href = 'http://localhost:47811/pages/other';");
    ASSERT_TRUE(shell.wait_for_opened(1));
    EXPECT_EQ(shell.opened(), std::vector<std::string> { "http://localhost:47811/pages/other" });
    int seen = 0;
    for (auto& r : fixture.reports())
        if (r["id"] == second->id())
            seen = std::max(seen, r["data"].get<int>());
    EXPECT_TRUE(fixture.wait_for_report(
        [&](const json& r) { return r["id"] == second->id() && r["data"].get<int>() > seen + 2; }));
    for (auto& hello : fixture.hellos())
        EXPECT_NE(hello["path"], "/pages/other");
}

TEST(OutsideLinks, TelephoneAndMailGoToTheOpenerOtherSchemesNowhere)
{
    Fixture fixture;
    Shell shell;
    auto app = main_page(fixture, "/app");
    ASSERT_TRUE(app) << shell.stderr_text();
    app->start("location.href = 'ftp://example.com/file';");
    app->start("location.href = 'tel:+15551234567';");
    app->start("location.href = 'mailto:support@example.com';");
    ASSERT_TRUE(shell.wait_for_opened(2));
    EXPECT_EQ(shell.opened(), (std::vector<std::string> { "tel:+15551234567", "mailto:support@example.com" }));
    // Still the same page: none of them replaced it.
    EXPECT_EQ(app->run("return location.pathname;").value_or(json()), "/app");
}

struct NewWindowCase {
    std::string href;
    bool popup;
};

class NewWindowsEndToEnd : public testing::TestWithParam<NewWindowCase> { };

// A link with target "_blank" activated from the keyboard: a real user gesture,
// so the engine asks for a new window.
TEST_P(NewWindowsEndToEnd, OpenCheckoutPopUpsAndSendTheRestToTheOpener)
{
    Fixture fixture;
    fixture.set_page_body("/app", "<a id=\"link\" target=\"_blank\" href=\"" + GetParam().href + "\">link</a>");
    Shell shell;
    auto app = main_page(fixture, "/app");
    ASSERT_TRUE(app) << shell.stderr_text();
    auto main = x11::shell_window("main");
    ASSERT_TRUE(main);
    auto windows_before = run_command("xdotool search --pid " + std::to_string(shell.pid()));
    ASSERT_TRUE(app->run("document.getElementById('link').focus(); return true;"));
    run_command("xdotool windowactivate --sync " + std::to_string(*main) + " key Return 2>/dev/null");
    if (GetParam().popup) {
        EXPECT_TRUE(wait_until(
            [&] { return run_command("xdotool search --pid " + std::to_string(shell.pid())) != windows_before; }));
        // Mark the end with a telephone link: the opener saw nothing before it.
        app->start("location.href = 'tel:done';");
        ASSERT_TRUE(shell.wait_for_opened(1));
        EXPECT_EQ(shell.opened(), std::vector<std::string> { "tel:done" });
    } else {
        ASSERT_TRUE(shell.wait_for_opened(1));
        EXPECT_EQ(shell.opened(), std::vector<std::string> { GetParam().href });
        EXPECT_EQ(run_command("xdotool search --pid " + std::to_string(shell.pid())), windows_before);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NewWindowsEndToEnd,
    testing::Values(NewWindowCase { "https://paddle.com/checkout", true },
        NewWindowCase { origin + "/pages/help", false }, NewWindowCase { "https://example.com/", false }));

TEST(MainWindowEndToEnd, ACloseRequestHidesItAndASecondLaunchBringsItBack)
{
    Fixture fixture;
    Shell shell;
    ASSERT_TRUE(main_page(fixture, "/app")) << shell.stderr_text();
    auto main = x11::shell_window("main");
    ASSERT_TRUE(main);
    // Openbox turns Alt+F4 into the close request (WM_DELETE_WINDOW).
    run_command("xdotool windowactivate --sync " + std::to_string(*main) + " key alt+F4 2>/dev/null");
    ASSERT_TRUE(wait_until([&] { return !viewable(main); }));
    EXPECT_FALSE(shell.wait_exit(0ms)); // still running

    auto second = shell.launch_again({});
    int status = -1;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(wait_until([&] { return viewable(main); }));
}

TEST(QuickWindowEndToEnd, TheHotKeyShowsItPlacedAndFocusLossHidesIt)
{
    Fixture fixture;
    Shell shell;
    ASSERT_TRUE(main_page(fixture, "/app")) << shell.stderr_text();
    ASSERT_TRUE(fixture.wait_for_page("/app/quick"));
    // Made hidden: never mapped (it may not even have an X window yet).
    EXPECT_FALSE(viewable(x11::shell_window("quick")));

    run_command("xdotool mousemove 100 100");
    x11::key("ctrl+alt+p");
    std::optional<unsigned long> quick;
    ASSERT_TRUE(wait_until([&] {
        quick = x11::shell_window("quick");
        return viewable(quick);
    })) << shell.stderr_text();
    // One 1920 x 1080 screen at scale 1: centred for 640 points, a quarter down.
    EXPECT_TRUE(wait_until([&] {
        auto g = x11::geometry(*quick);
        return g && g->x == 640 && g->y == 270 && g->width == 640 && g->height == 420;
    })) << x11::geometry(*quick)->x
        << "," << x11::geometry(*quick)->y;
    auto state = x11::xprop(*quick, "_NET_WM_STATE _NET_WM_DESKTOP");
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(state.find("4294967295"), std::string::npos) << state;
    EXPECT_TRUE(wait_until([&] { return x11::active_window() == quick; }));

    // Another window takes the focus: the quick window hides.
    auto main = x11::shell_window("main");
    ASSERT_TRUE(main);
    run_command("xdotool windowactivate " + std::to_string(*main) + " 2>/dev/null");
    EXPECT_TRUE(wait_until([&] { return !viewable(quick); }));
}

} // namespace
