// The system-wide hot key on a real X server (Xvfb): grabs, presses and releases
// typed with xdotool, the lock modifiers, a held key, and a combination that
// another X client holds already.

#include "menu_support.h"
#include "platform/base/glib_ptr.h"
#include "platform/facilities/global_shortcut/global_shortcut.h"
#include "platform/webview/app.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
// clang-format off
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// clang-format on

namespace {

namespace wv = platform::webview;
namespace gs = platform::facilities::global_shortcut;
using namespace menu_test_support;

// One call of the facility's callback. The defaulted == lets EXPECT_EQ compare whole sequences.
struct Report {
    std::string shortcut;
    bool pressed = false;
    bool operator==(const Report&) const = default;
};

std::vector<Report>& reports()
{
    // Shared by every test; HotKey::SetUp empties it after registering.
    static std::vector<Report> all;
    return all;
}

// What a test's handler does besides recording.
std::function<void(bool pressed)>& on_report()
{
    // A test that sets this must reset it before the locals it captures go away, as
    // WindowThatTheHandlerPresentsTakesTheFocus does.
    static std::function<void(bool)> hook;
    return hook;
}

std::shared_ptr<gs::GlobalShortcut>& facility()
{
    // Built on first use, and it is the same instance app() hands to the builder. So shortcuts
    // registered here report through the app into reports().
    static std::shared_ptr<gs::GlobalShortcut> shared
        = std::make_shared<gs::GlobalShortcut>([](wv::App&, std::string_view shortcut, bool pressed) {
              reports().push_back({ std::string(shortcut), pressed });
              if (on_report())
                  on_report()(pressed);
          });
    return shared;
}

wv::App& app()
{
    // Built once for the whole process. Without it no test can run, hence the abort.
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

// One full keystroke: a press, then a release, under the accelerator as it was registered.
const std::vector<Report> PRESS_AND_RELEASE { { "CmdOrCtrl+Alt+P", true }, { "CmdOrCtrl+Alt+P", false } };

class HotKey : public testing::Test {
protected:
    void SetUp() override
    {
        // Makes sure the facility belongs to a built app before anything registers. Clearing after
        // registering drops any report left by an earlier test.
        app();
        ASSERT_TRUE(facility()->register_shortcut("CmdOrCtrl+Alt+P"));
        reports().clear();
    }
    // The result is ignored. UnregisteredKeyReportsNothing re-registers P at its end, so this call
    // still has a registration to remove.
    void TearDown() override { (void)facility()->unregister_shortcut("CmdOrCtrl+Alt+P"); }
};

// A key of the lock modifiers and whether it is on; xdotool toggles it.
struct Locks {
    const char* name;
    std::vector<std::string> keys;
    // Names the parameter in test output; the lambda at 622 uses the same name as the test's
    // suffix.
    friend void PrintTo(const Locks& locks, std::ostream* out) { *out << locks.name; }
};

class HotKeyWithLocks : public HotKey, public testing::WithParamInterface<Locks> { };

TEST_P(HotKeyWithLocks, ReportsOnePressAndOneRelease)
{
    // Pressing a lock key once turns it on. The loop at 617 presses each again so that later tests
    // start with the locks off.
    for (auto& key : GetParam().keys)
        ASSERT_TRUE(run({ "xdotool", "key", key }));
    ASSERT_TRUE(run({ "xdotool", "key", "ctrl+alt+p" }));
    // The equality check after the locks are off catches extra or mismatched reports, for instance
    // one from the grab missing under a lock.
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
    // Holds Ctrl, Alt and P together. The press is reported while all three are down, and the
    // modifiers then rise before P does.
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
    // Saves the current rate so that the test can restore it at 654.
    XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval);
    XkbSetAutoRepeatRate(display, XkbUseCoreKbd, 50, 20);
    // Makes the server apply the new rate before xdotool starts holding the key.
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
    // With P unregistered and K registered, the first two reports must both come from K, so P's
    // keystroke produced nothing.
    ASSERT_TRUE(facility()->unregister_shortcut("CmdOrCtrl+Alt+P"));
    EXPECT_FALSE(facility()->is_registered("CmdOrCtrl+Alt+P"));
    ASSERT_TRUE(facility()->register_shortcut("CmdOrCtrl+Alt+K"));
    ASSERT_TRUE(run({ "xdotool", "key", "ctrl+alt+p" }));
    ASSERT_TRUE(run({ "xdotool", "key", "ctrl+alt+k" }));
    ASSERT_TRUE(pump_until([] { return reports().size() >= 2; }));
    EXPECT_EQ(reports(), (std::vector<Report> { { "CmdOrCtrl+Alt+K", true }, { "CmdOrCtrl+Alt+K", false } }));
    ASSERT_TRUE(facility()->unregister_shortcut("CmdOrCtrl+Alt+K"));
    // Puts back the registration that TearDown removes.
    ASSERT_TRUE(facility()->register_shortcut("CmdOrCtrl+Alt+P"));
}

// A plain toplevel that counts the focus it loses.
class CountingWindow {
public:
    // retain gives this object its own reference to the toplevel, which the destructor destroys.
    CountingWindow()
        : m_window(platform::GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL)))
    {
        gtk_window_set_default_size(GTK_WINDOW(m_window.get()), 200, 100);
        g_signal_connect(m_window.get(), "focus-out-event",
            G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) noexcept -> gboolean {
                // data points to m_focus_lost. Returning FALSE lets other focus-out handlers run.
                ++*static_cast<int*>(data);
                return FALSE;
            }),
            &m_focus_lost);
    }
    ~CountingWindow() { gtk_widget_destroy(m_window.get()); }

    GtkWindow* window() const { return GTK_WINDOW(m_window.get()); }
    int focus_lost() const { return m_focus_lost; }
    bool active() const { return gtk_window_is_active(window()); }
    bool present()
    {
        gtk_widget_show(m_window.get());
        // Stamps the request with the X server's current time.
        gtk_window_present_with_time(window(), gdk_x11_get_server_time(gtk_widget_get_window(m_window.get())));
        // True once the window is active, within ten seconds.
        return pump_until([&] { return active(); }, 10s);
    }

private:
    platform::GObjectPtr<GtkWidget> m_window;
    int m_focus_lost = 0;
};

// Every event the server has sent so far is handled.
void settle()
{
    // The round trip queues every event the server sent before it, and the loop then dispatches
    // until nothing is ready.
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_iteration(nullptr, FALSE)) { }
}

TEST_F(HotKey, DoesNotTakeTheFocusFromTheFocusedWindow)
{
    CountingWindow focused;
    ASSERT_TRUE(focused.present());
    settle();
    // Baseline taken after settling, so focus changes caused by presenting the window itself are
    // not counted.
    int lost = focused.focus_lost();

    ASSERT_TRUE(run({ "xdotool", "key", "ctrl+alt+p" }));
    ASSERT_TRUE(pump_until([] { return reports().size() >= 2; }));
    settle();
    EXPECT_EQ(reports(), PRESS_AND_RELEASE);
    EXPECT_EQ(focused.focus_lost(), lost) << "the grab of the hot key is no loss of focus";
    EXPECT_TRUE(focused.active());
}

TEST_F(HotKey, WindowThatTheHandlerPresentsTakesTheFocus)
{
    CountingWindow first;
    CountingWindow second;
    ASSERT_TRUE(first.present());
    settle();
    int lost = first.focus_lost();
    // The hook captures `second` by reference; it is cleared at 738, while `second` still exists.
    on_report() = [&](bool pressed) {
        if (pressed)
            second.present();
    };

    ASSERT_TRUE(run({ "xdotool", "key", "ctrl+alt+p" }));
    ASSERT_TRUE(pump_until([] { return reports().size() >= 2; }));
    on_report() = nullptr;
    EXPECT_TRUE(pump_until([&] { return second.active(); }));
    settle();
    EXPECT_FALSE(first.active());
    // Exactly one loss: the focus moved to the second window and nowhere else first.
    EXPECT_EQ(first.focus_lost(), lost + 1);
}

TEST(HotKeyRegistration, FailsWhenAnotherClientHoldsTheKey)
{
    app();
    // Another X client, on a connection of its own, grabs Ctrl+Alt+J first.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    KeyCode j = XKeysymToKeycode(other, XK_j);
    // The grab uses Ctrl+Alt only, with no lock variants. XSync makes sure the grab exists before
    // register_shortcut attempts its own.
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
    // The third case spells the registered combination differently and is still reported as
    // already registered.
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
