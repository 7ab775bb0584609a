// The shell's menus, status-bar item and hot key end to end: the hot key toggles
// the quick window, a hot key held by another X client is reported and the shell
// runs on, Ctrl+Q and the status-bar quit end the process with status 0, Ctrl+R
// reloads the main window also while it is hidden, the lock item reaches every
// page once per click, and the status-bar menu speaks the user's language. The
// status-bar item is hosted for real by a StatusNotifierWatcher on the private
// session bus and clicked through its exported menu.

#include "harness.h"
#include "manifest/settings.h"
#include "platform/base/glib_ptr.h"
#include "status_notifier_host.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/keysym.h>
// clang-format on

namespace {

using namespace e2e;

bool viewable(std::optional<unsigned long> window)
{
    if (!window)
        return false;
    auto g = x11::geometry(*window);
    return g && g->viewable;
}

// The quick window has no X window until it is first shown.
bool quick_viewable() { return viewable(x11::shell_window("quick")); }

void activate(unsigned long window)
{
    run_command("xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null");
}

// The status-bar menu's entries as labels ("-" for a separator).
std::vector<std::string> labels(const std::vector<status_notifier::MenuEntry>& menu)
{
    std::vector<std::string> all;
    for (auto& entry : menu)
        all.push_back(entry.type == "separator" ? "-" : entry.label);
    return all;
}

// The id of the status-bar entry with this label.
std::optional<int> entry(const status_notifier::Host& host, const status_notifier::Item& item, std::string_view label)
{
    for (auto& e : host.menu(item))
        if (e.label == label)
            return e.id;
    return std::nullopt;
}

// A shell started with the fixture up and a status-bar host on the bus.
struct Running {
    explicit Running(const char* language = "en_US")
    {
        ::setenv("LANGUAGE", language, 1);
        shell.emplace();
        ::unsetenv("LANGUAGE");
    }
    status_notifier::Host host;
    Fixture fixture;
    std::optional<Shell> shell;
};

TEST(HotKeyEndToEnd, PressedTwiceShowsThenHidesTheQuickWindow)
{
    Running running;
    ASSERT_TRUE(running.fixture.wait_for_page("/app")) << running.shell->stderr_text();
    ASSERT_TRUE(running.fixture.wait_for_page("/app/quick"));
    ASSERT_FALSE(quick_viewable());

    x11::key("ctrl+alt+p");
    ASSERT_TRUE(wait_until(quick_viewable)) << running.shell->stderr_text();
    ASSERT_TRUE(wait_until([&] { return x11::active_window() == x11::shell_window("quick"); }));
    x11::key("ctrl+alt+p");
    EXPECT_TRUE(wait_until([&] { return !quick_viewable(); })) << running.shell->stderr_text();
    EXPECT_EQ(running.shell->stderr_text().find("global shortcut"), std::string::npos);
}

TEST(HotKeyEndToEnd, HeldByAnotherClientIsReportedAndTheStatusBarStillTogglesTheQuickWindow)
{
    // Another X client holds Ctrl+Alt+P before the shell starts, and until the
    // end of the test.
    std::unique_ptr<Display, decltype(&XCloseDisplay)> other(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(other);
    XGrabKey(other.get(), XKeysymToKeycode(other.get(), XK_p), ControlMask | Mod1Mask, DefaultRootWindow(other.get()),
        False, GrabModeAsync, GrabModeAsync);
    XSync(other.get(), False);

    {
        Running running;
        ASSERT_TRUE(running.fixture.wait_for_page("/app")) << running.shell->stderr_text();
        const std::string line = "global shortcut CmdOrCtrl+Alt+P unavailable: the key combination is already "
                                 "grabbed by another application\n";
        EXPECT_TRUE(wait_until([&] { return running.shell->stderr_text().find(line) != std::string::npos; }))
            << running.shell->stderr_text();
        EXPECT_FALSE(running.shell->wait_exit(0ms)) << "the shell runs on";

        ASSERT_TRUE(running.fixture.wait_for_page("/app/quick"));
        auto item = running.host.wait_for_item();
        ASSERT_TRUE(item);
        auto search = entry(running.host, *item, "Search\u2026");
        ASSERT_TRUE(search);
        ASSERT_TRUE(running.host.click(*item, *search));
        EXPECT_TRUE(wait_until(quick_viewable));
    }
}

struct QuitWay {
    const char* name;
    bool from_status_bar;
    friend void PrintTo(const QuitWay& way, std::ostream* out) { *out << way.name; }
};

class QuitEndToEnd : public testing::TestWithParam<QuitWay> { };

TEST_P(QuitEndToEnd, EndsTheProcessWithStatusZero)
{
    Running running;
    ASSERT_TRUE(running.fixture.wait_for_page("/app")) << running.shell->stderr_text();
    if (GetParam().from_status_bar) {
        auto item = running.host.wait_for_item();
        ASSERT_TRUE(item);
        auto quit = entry(running.host, *item, "Quit Kestrafel");
        ASSERT_TRUE(quit);
        ASSERT_TRUE(running.host.click(*item, *quit));
    } else {
        auto main = x11::shell_window("main");
        ASSERT_TRUE(main);
        activate(*main);
        x11::key("ctrl+q");
    }
    EXPECT_EQ(running.shell->wait_exit(), 0) << running.shell->stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitEndToEnd,
    testing::Values(QuitWay { "ctrl_q", false }, QuitWay { "status_bar", true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReloadEndToEnd, CtrlRReloadsTheMainWindowAlsoWhileItIsHidden)
{
    Running running;
    auto& fixture = running.fixture;
    ASSERT_TRUE(fixture.wait_for_page("/app")) << running.shell->stderr_text();
    ASSERT_TRUE(fixture.wait_for_page("/app/quick"));
    auto main = x11::shell_window("main");
    ASSERT_TRUE(main);

    auto mark = fixture.hello_count();
    activate(*main);
    x11::key("ctrl+r");
    ASSERT_TRUE(fixture.wait_for_page("/app", mark)) << "Ctrl+R in the main window";

    // Close Window (Ctrl+W) hides the main window; the quick window has the focus
    // when Ctrl+R is pressed.
    x11::key("ctrl+w");
    ASSERT_TRUE(wait_until([&] { return !viewable(main); }));
    x11::key("ctrl+alt+p");
    ASSERT_TRUE(wait_until([&] { return x11::active_window() == x11::shell_window("quick"); }));
    mark = fixture.hello_count();
    x11::key("ctrl+r");
    EXPECT_TRUE(fixture.wait_for_page("/app", mark)) << "Ctrl+R while the main window is hidden";
    EXPECT_FALSE(viewable(main));
    EXPECT_FALSE(running.shell->wait_exit(0ms));
}

TEST(LockEndToEnd, EachClickSendsOneLockVaultToEveryPage)
{
    Running running;
    auto app = running.fixture.wait_for_page("/app");
    ASSERT_TRUE(app) << running.shell->stderr_text();
    auto quick = running.fixture.wait_for_page("/app/quick");
    ASSERT_TRUE(quick);
    for (auto* page : { &*app, &*quick }) {
        auto listening = page->run(R"(
            window.lockPayloads = [];
            await window.__KESTRAFEL__.event.listen("lock-vault", (e) => window.lockPayloads.push(e.payload));
            return true;)");
        ASSERT_TRUE(listening) << listening.error().message();
    }
    auto item = running.host.wait_for_item();
    ASSERT_TRUE(item);
    auto lock = entry(running.host, *item, "Lock now");
    ASSERT_TRUE(lock);

    for (int clicks = 1; clicks <= 2; ++clicks) {
        SCOPED_TRACE(clicks);
        ASSERT_TRUE(running.host.click(*item, *lock));
        json expected = json::array();
        for (int i = 0; i < clicks; ++i)
            expected.push_back(nullptr);
        for (auto* page : { &*app, &*quick }) {
            SCOPED_TRACE(page->hello()["path"].get<std::string>());
            EXPECT_TRUE(wait_until([&] {
                return page->run("return window.lockPayloads;").value_or(json()) == expected;
            })) << page->run("return window.lockPayloads;").value_or(json()).dump();
        }
    }
}

struct MenuLanguage {
    const char* name;
    const char* language;
    std::vector<std::string> labels;
    friend void PrintTo(const MenuLanguage& language, std::ostream* out) { *out << language.name; }
};

class StatusBarEndToEnd : public testing::TestWithParam<MenuLanguage> { };

TEST_P(StatusBarEndToEnd, ShowsTheWindowIconAndTheFiveEntriesInTheLanguageAtStartUp)
{
    Running running(GetParam().language);
    ASSERT_TRUE(running.fixture.wait_for_page("/app")) << running.shell->stderr_text();
    auto item = running.host.wait_for_item();
    ASSERT_TRUE(item) << running.shell->stderr_text();
    EXPECT_EQ(running.host.property(*item, "Id"), "kestrafel");
    EXPECT_EQ(running.host.property(*item, "IconName"), "kestrafel");
    auto folder = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / manifest::app_identifier;
    EXPECT_EQ(running.host.property(*item, "IconThemePath"), folder.string());
    auto icon
        = platform::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file((folder / "kestrafel.png").c_str(), nullptr));
    ASSERT_TRUE(icon);
    EXPECT_EQ(gdk_pixbuf_get_width(icon.get()), 32);
    EXPECT_EQ(gdk_pixbuf_get_height(icon.get()), 32);

    auto menu = running.host.menu(*item);
    EXPECT_EQ(labels(menu), GetParam().labels);
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_EQ(menu[1].shortcut, (std::vector<std::string> { "Control", "Alt", "p" }));
}

INSTANTIATE_TEST_SUITE_P(Languages, StatusBarEndToEnd,
    testing::Values(
        MenuLanguage { "english", "en_US", { "Open Kestrafel", "Search\u2026", "Lock now", "-", "Quit Kestrafel" } },
        MenuLanguage {
            "spanish", "es", { "Abrir Kestrafel", "Buscar\u2026", "Bloquear ahora", "-", "Salir de Kestrafel" } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
