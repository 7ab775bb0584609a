// The system-wide hot key on a real X server (Xvfb): grabs, presses and releases
// typed with xdotool, the lock modifiers, a held key, and a combination that
// another X client holds already.

#include "menu_support.h"
#include "platform/facilities/global_shortcut/global_shortcut.h"
#include "platform/webview/app.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
// clang-format off
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// clang-format on

namespace {

namespace wv = platform::webview;
namespace gs = platform::facilities::global_shortcut;
using namespace menu_test_support;

struct Report {
    std::string shortcut;
    bool pressed = false;
    bool operator==(const Report&) const = default;
};

std::vector<Report>& reports()
{
    static std::vector<Report> all;
    return all;
}

std::shared_ptr<gs::GlobalShortcut>& facility()
{
    static std::shared_ptr<gs::GlobalShortcut> shared
        = std::make_shared<gs::GlobalShortcut>([](wv::App&, std::string_view shortcut, bool pressed) {
              reports().push_back({ std::string(shortcut), pressed });
          });
    return shared;
}

wv::App& app()
{
    static std::optional<wv::App> instance;
    if (!instance) {
        auto built = wv::AppBuilder().facility(facility()).build(wv::Context {});
        if (!built) {
            std::fprintf(stderr, "cannot build the test application: %s\n", built.error().message().c_str());
            std::abort();
        }
        instance.emplace(std::move(*built));
    }
    return *instance;
}

const std::vector<Report> PRESS_AND_RELEASE { { "CmdOrCtrl+Alt+P", true }, { "CmdOrCtrl+Alt+P", false } };

class HotKey : public testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(facility()->register_shortcut("CmdOrCtrl+Alt+P"));
        reports().clear();
    }
    void TearDown() override { (void)facility()->unregister_shortcut("CmdOrCtrl+Alt+P"); }
};

// A key of the lock modifiers and whether it is on; xdotool toggles it.
struct Locks {
    const char* name;
    std::vector<std::string> keys;
    friend void PrintTo(const Locks& locks, std::ostream* out) { *out << locks.name; }
};

class HotKeyWithLocks : public HotKey, public testing::WithParamInterface<Locks> { };

TEST_P(HotKeyWithLocks, ReportsOnePressAndOneRelease)
{
    for (auto& key : GetParam().keys)
        ASSERT_TRUE(run({ "xdotool", "key", key }));
    ASSERT_TRUE(run({ "xdotool", "key", "ctrl+alt+p" }));
    EXPECT_TRUE(pump_until([] { return reports().size() >= 2; }));
    for (auto& key : GetParam().keys)
        ASSERT_TRUE(run({ "xdotool", "key", key }));
    EXPECT_EQ(reports(), PRESS_AND_RELEASE);
}

INSTANTIATE_TEST_SUITE_P(LockModifiers, HotKeyWithLocks,
    testing::Values(Locks { "none", {} }, Locks { "caps_lock", { "Caps_Lock" } }, Locks { "num_lock", { "Num_Lock" } },
        Locks { "both", { "Caps_Lock", "Num_Lock" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HotKey, ReleaseCountsWhenTheModifiersGoUpFirst)
{
    ASSERT_TRUE(run({ "xdotool", "keydown", "ctrl+alt+p" }));
    ASSERT_TRUE(pump_until([] { return reports().size() == 1; }));
    ASSERT_TRUE(run({ "xdotool", "keyup", "ctrl" }));
    ASSERT_TRUE(run({ "xdotool", "keyup", "alt" }));
    ASSERT_TRUE(run({ "xdotool", "keyup", "p" }));
    EXPECT_TRUE(pump_until([] { return reports().size() >= 2; }));
    EXPECT_EQ(reports(), PRESS_AND_RELEASE);
}

TEST_F(HotKey, HeldKeyIsOnePressWhateverTheKeyboardRepeats)
{
    // A fast repeat: 50 ms before the first repeat, then every 20 ms.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    unsigned delay = 0, interval = 0;
    XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval);
    XkbSetAutoRepeatRate(display, XkbUseCoreKbd, 50, 20);
    XSync(display, False);
    ASSERT_TRUE(run({ "xdotool", "keydown", "ctrl+alt+p" }));
    ASSERT_TRUE(pump_until([] { return reports().size() == 1; }));
    // Long enough for many repeats; the count must stay at one press.
    pump_until([] { return reports().size() > 1; }, std::chrono::milliseconds(500));
    ASSERT_TRUE(run({ "xdotool", "keyup", "p", "alt", "ctrl" }));
    EXPECT_TRUE(pump_until([] { return reports().size() >= 2; }));
    EXPECT_EQ(reports(), PRESS_AND_RELEASE);
    XkbSetAutoRepeatRate(display, XkbUseCoreKbd, delay, interval);
    XCloseDisplay(display);
}

TEST_F(HotKey, UnregisteredKeyReportsNothing)
{
    ASSERT_TRUE(facility()->unregister_shortcut("CmdOrCtrl+Alt+P"));
    EXPECT_FALSE(facility()->is_registered("CmdOrCtrl+Alt+P"));
    ASSERT_TRUE(facility()->register_shortcut("CmdOrCtrl+Alt+K"));
    ASSERT_TRUE(run({ "xdotool", "key", "ctrl+alt+p" }));
    ASSERT_TRUE(run({ "xdotool", "key", "ctrl+alt+k" }));
    ASSERT_TRUE(pump_until([] { return reports().size() >= 2; }));
    EXPECT_EQ(reports(), (std::vector<Report> { { "CmdOrCtrl+Alt+K", true }, { "CmdOrCtrl+Alt+K", false } }));
    ASSERT_TRUE(facility()->unregister_shortcut("CmdOrCtrl+Alt+K"));
    ASSERT_TRUE(facility()->register_shortcut("CmdOrCtrl+Alt+P"));
}

TEST(HotKeyRegistration, FailsWhenAnotherClientHoldsTheKey)
{
    app();
    // Another X client, on a connection of its own, grabs Ctrl+Alt+J first.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    KeyCode j = XKeysymToKeycode(other, XK_j);
    XGrabKey(other, j, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    auto result = facility()->register_shortcut("CmdOrCtrl+Alt+J");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the key combination is already grabbed by another application");
    EXPECT_FALSE(facility()->is_registered("CmdOrCtrl+Alt+J"));

    // Nothing of the failed attempt is left: once the other client lets go, the
    // combination can be registered.
    XCloseDisplay(other);
    auto retried = facility()->register_shortcut("CmdOrCtrl+Alt+J");
    EXPECT_TRUE(retried) << retried.error().message();
    EXPECT_TRUE(facility()->is_registered("CmdOrCtrl+Alt+J"));
    ASSERT_TRUE(facility()->unregister_shortcut("CmdOrCtrl+Alt+J"));
}

TEST(HotKeyRegistration, RefusesWhatItCannotGrab)
{
    app();
    ASSERT_TRUE(facility()->register_shortcut("CmdOrCtrl+Alt+P"));
    struct Case {
        const char* accelerator;
        const char* error;
    };
    for (auto& c :
        { Case { "CmdOrCtrl+Alt+Nothing", "invalid accelerator \"CmdOrCtrl+Alt+Nothing\": unknown key \"Nothing\"" },
            Case { "CmdOrCtrl+Alt+P", "the key combination is already registered" },
            Case { "Ctrl+Option+p", "the key combination is already registered" } }) {
        SCOPED_TRACE(c.accelerator);
        auto result = facility()->register_shortcut(c.accelerator);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.error);
    }
    ASSERT_TRUE(facility()->unregister_shortcut("CmdOrCtrl+Alt+P"));
}

} // namespace
