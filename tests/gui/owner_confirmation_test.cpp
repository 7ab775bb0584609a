// Owner confirmation against a fake polkit authority on a private system bus,
// Touch ID status, the owner window of the prompt, and the quick window staying
// up while the prompt is pending.

#include "bus_support.h"
#include "commands.h"
#include "platform/webview/window_impl.h"
#include "webview_support.h"
#include "windows.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace {

namespace runtime = platform::runtime;
namespace wv = platform::webview;
using namespace test_support;
using namespace std::chrono_literals;

// Introspection data for the one Authority method the fake serves, CheckAuthorization, with its
// subject, action id, details, flags and cancellation id in, and a (bba{ss}) result out.
constexpr const char* authority_xml = R"xml(<node>
  <interface name="org.freedesktop.PolicyKit1.Authority">
    <method name="CheckAuthorization">
      <arg type="(sa{sv})" name="subject" direction="in"/>
      <arg type="s" name="action_id" direction="in"/>
      <arg type="a{ss}" name="details" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="s" name="cancellation_id" direction="in"/>
      <arg type="(bba{ss})" name="result" direction="out"/>
    </method>
  </interface>
</node>)xml";

// One recorded CheckAuthorization call, unpacked from its arguments; pid and start_time stay empty
// when the subject details lack them.
struct Check {
    std::string subject_kind;
    std::optional<guint32> pid;
    std::optional<guint64> start_time;
    std::string action;
    std::string message;
    guint32 flags = 0;
    std::string cancellation_id;
    // Set only while hold is true; the call gets its reply when answer is called on it.
    GDBusMethodInvocation* invocation = nullptr; // held until answered
};

// Replies with the authorized flag, a false challenge flag and an empty details dictionary;
// g_dbus_method_invocation_return_value consumes the invocation.
void answer(GDBusMethodInvocation* invocation, bool authorized)
{
    g_dbus_method_invocation_return_value(invocation,
        g_variant_new("((bb@a{ss}))", authorized, FALSE, g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0)));
}

// Owns org.freedesktop.PolicyKit1 and answers CheckAuthorization: yes when the
// prompt's message starts with "yes", else no; or holds every call until the test
// answers it.
class FakeAuthority {
public:
    // Serves the Authority object at once, but the well-known name is owned only by start, so stop
    // and start can make the authority vanish from the bus and come back.
    explicit FakeAuthority(const std::string& address)
        : m_peer(address)
    {
        m_peer.serve("/org/freedesktop/PolicyKit1/Authority", authority_xml,
            { { "CheckAuthorization", [this](GDBusMethodInvocation* invocation, GVariant* parameters) {
                   on_check(invocation, parameters);
               } } });
    }
    bool start() { return m_peer.own("org.freedesktop.PolicyKit1"); }
    void stop() { m_peer.release("org.freedesktop.PolicyKit1"); }

    // When true, calls are recorded and left unanswered until a test calls answer on them.
    bool hold = false;
    std::vector<Check> checks;

private:
    void on_check(GDBusMethodInvocation* invocation, GVariant* parameters)
    {
        Check check;
        GVariant* subject_details = nullptr;
        GVariant* details = nullptr;
        const char* kind = nullptr;
        const char* action = nullptr;
        const char* cancellation = nullptr;
        // The &s formats borrow strings from parameters, so they are copied into check before the
        // handler returns; the two dictionaries come back with references that the smart pointers
        // below take.
        g_variant_get(parameters, "((&s@a{sv})&s@a{ss}u&s)", &kind, &subject_details, &action, &details, &check.flags,
            &cancellation);
        platform::GUniquePtr<GVariant> owned_subject(subject_details);
        platform::GUniquePtr<GVariant> owned_details(details);
        check.subject_kind = kind;
        check.action = action;
        check.cancellation_id = cancellation;
        guint32 pid = 0;
        guint64 start_time = 0;
        if (g_variant_lookup(subject_details, "pid", "u", &pid))
            check.pid = pid;
        if (g_variant_lookup(subject_details, "start-time", "t", &start_time))
            check.start_time = start_time;
        const char* message = nullptr;
        if (g_variant_lookup(details, "polkit.message", "&s", &message))
            check.message = message;
        if (hold) {
            check.invocation = invocation;
        } else {
            // rfind at position 0 matches only at the start, so "yes please" is authorized, while
            // "no thanks" and "" are not.
            answer(invocation, check.message.rfind("yes", 0) == 0);
        }
        // Recorded in both modes, so tests can count the calls and answer held ones by index.
        checks.push_back(std::move(check));
    }

    BusPeer m_peer;
};

// Field 22 of /proc/self/stat, counted after the command name's closing ")".
guint64 own_start_time()
{
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces or parentheses, so parsing resumes after the last ")" and
    // the space after it, where field 3 begins.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // Reads fields 3 through 22, leaving field holding the 22nd, the process start time in clock
    // ticks.
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    return std::stoull(field);
}

// Written by the spawned task and read by the main thread's pump loop, hence the atomics.
struct Outcome {
    std::atomic<bool> done { false };
    std::atomic<bool> confirmed { false };
};

std::shared_ptr<Outcome> authenticate(std::string reason)
{
    auto outcome = std::make_shared<Outcome>();
    // The task captures the application by value and outcome through the shared pointer, so it can
    // finish after authenticate has returned.
    runtime::spawn([app = app(), reason, outcome]() -> runtime::Task<void> {
        outcome->confirmed = co_await commands::biometric_authenticate(app, reason);
        outcome->done = true;
    });
    return outcome;
}

bool confirm(const std::string& reason)
{
    auto outcome = authenticate(reason);
    EXPECT_TRUE(pump_until([&] { return outcome->done.load(); }));
    // A timeout records a failure and returns whatever confirmed holds at that point, which stays
    // false unless the task finished.
    return outcome->confirmed;
}

class OwnerConfirmation : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        system_bus.emplace();
        // The private bus is published through DBUS_SYSTEM_BUS_ADDRESS so that system-bus
        // connections made by the code under test reach it and the fake authority on it.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", system_bus->address().c_str(), 1);
        authority.emplace(system_bus->address());
        ASSERT_TRUE(authority->start());
        (void)app();
    }
    static void TearDownTestSuite()
    {
        // The authority is dropped before the bus it is connected to.
        authority.reset();
        system_bus.reset();
    }
    void SetUp() override
    {
        authority->hold = false;
        authority->checks.clear();
        // Each test starts with immediate answers, no recorded calls and AUTHENTICATING cleared.
        windows::AUTHENTICATING = false;
    }

    static std::optional<PrivateBus> system_bus;
    static std::optional<FakeAuthority> authority;
};

std::optional<PrivateBus> OwnerConfirmation::system_bus;
std::optional<FakeAuthority> OwnerConfirmation::authority;

TEST_F(OwnerConfirmation, BiometricStatusIsNoneWithoutTouchId)
{
    auto status = runtime::block_on(commands::biometric_status(app()));
    EXPECT_EQ(commands::to_json(status).dump(), R"({"available":false,"kind":"none"})");
}

TEST_F(OwnerConfirmation, AsksTheAuthorityForTheProductsActionOnBehalfOfThisProcess)
{
    EXPECT_TRUE(confirm("yes: reveal the password"));
    ASSERT_EQ(authority->checks.size(), 1u);
    const auto& check = authority->checks[0];
    EXPECT_EQ(check.subject_kind, "unix-process");
    EXPECT_EQ(check.pid, static_cast<guint32>(getpid()));
    // The subject must carry this process's pid and the start time read from /proc/self/stat.
    EXPECT_EQ(check.start_time, own_start_time());
    EXPECT_EQ(check.action, "io.kestrafel.app.desktop.authenticate-owner");
    EXPECT_EQ(check.message, "yes: reveal the password");
    EXPECT_EQ(check.flags, 1u); // AllowUserInteraction
    EXPECT_EQ(check.cancellation_id, "");
    // AUTHENTICATING is cleared again once the prompt has been answered.
    EXPECT_FALSE(windows::AUTHENTICATING);
}

TEST_F(OwnerConfirmation, AnswersWhatTheAuthorityAnswersAndNoWithoutOne)
{
    struct Case {
        const char* name;
        bool authority_present;
        const char* reason;
        bool expected;
    } cases[] = {
        { "confirmed", true, "yes please", true },
        { "refused", true, "no thanks", false },
        { "no authority", false, "yes please", false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Releasing the name leaves the object unreachable by name, so the answer must be no; the
        // name is taken back for the cases after it.
        if (!c.authority_present)
            authority->stop();
        EXPECT_EQ(confirm(c.reason), c.expected);
        EXPECT_FALSE(windows::AUTHENTICATING);
        if (!c.authority_present) {
            ASSERT_TRUE(authority->start());
        }
    }
}

TEST_F(OwnerConfirmation, AnswersNoWithoutASystemBus)
{
    // An address with no bus behind it; the real one is restored right after, so later tests are
    // unaffected.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    EXPECT_FALSE(confirm("yes please"));
    setenv("DBUS_SYSTEM_BUS_ADDRESS", system_bus->address().c_str(), 1);
    EXPECT_FALSE(windows::AUTHENTICATING);
}

TEST_F(OwnerConfirmation, AnEmptyReasonAnswersNoWithoutAPrompt)
{
    // An empty reason is refused before any call reaches the authority.
    EXPECT_FALSE(confirm(""));
    EXPECT_TRUE(authority->checks.empty());
    EXPECT_FALSE(windows::AUTHENTICATING);
}

TEST_F(OwnerConfirmation, TwoOverlappingPromptsEachGetTheirOwnAnswer)
{
    // With both calls held, AUTHENTICATING stays set while they are pending; answering "first" yes
    // and "second" no shows each caller gets its own reply.
    authority->hold = true;
    auto first = authenticate("first");
    auto second = authenticate("second");
    ASSERT_TRUE(pump_until([] { return authority->checks.size() == 2; }));
    EXPECT_TRUE(windows::AUTHENTICATING);
    for (auto& check : authority->checks)
        answer(check.invocation, check.message == "first");
    ASSERT_TRUE(pump_until([&] { return first->done && second->done; }));
    EXPECT_TRUE(first->confirmed);
    EXPECT_FALSE(second->confirmed);
    EXPECT_FALSE(windows::AUTHENTICATING);
}

// --- with the shell's windows ---

class PromptWindows : public OwnerConfirmation {
protected:
    // The main and quick windows are created only when no main window exists yet, so a second
    // suite in the same process reuses them.
    static void SetUpTestSuite()
    {
        OwnerConfirmation::SetUpTestSuite();
        if (!app().window("main")) {
            ASSERT_TRUE(windows::create_main(app()));
            ASSERT_TRUE(windows::create_quick(app()));
        }
    }
    static wv::Window main() { return *app().window("main"); }
    static wv::Window quick() { return *app().window("quick"); }

    static void set_visible(const wv::Window& window, bool visible)
    {
        (void)(visible ? window.show() : window.hide());
        // Pumps until the window reports the requested visibility, so each case starts from a
        // settled state.
        ASSERT_TRUE(pump_until([&] { return window.is_visible() == visible; }));
    }

    // Shows the quick window and makes sure it has the focus: a busy window
    // manager may hold a new window's focus back.
    static void show_focused_quick()
    {
        windows::AUTHENTICATING = true; // no hiding while the focus settles
        windows::show_quick(app());
        ASSERT_TRUE(pump_until([] { return quick().is_visible(); }));
        // The window is presented again only when the window manager has not already given it the
        // focus.
        if (!quick().is_focused())
            present_now(quick().impl()->window.get());
        ASSERT_TRUE(pump_until([] { return quick().is_focused(); }));
        windows::AUTHENTICATING = false;
    }

    // A toplevel of another application, as far as the shell can tell.
    static void focus_other()
    {
        // A plain GTK toplevel created once and reused; to the shell it is the window of another
        // application.
        static GtkWindow* other = [] {
            auto* w = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
            gtk_window_set_title(w, "another application");
            gtk_window_set_default_size(w, 300, 200);
            return w;
        }();
        gtk_widget_show(GTK_WIDGET(other));
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(other)); }));
        present_now(other);
        ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(other); }));
    }
};

TEST_F(PromptWindows, TheOwnerIsTheVisibleQuickWindowElseTheVisibleMainWindow)
{
    struct Case {
        bool quick_visible;
        bool main_visible;
        std::optional<std::string> owner;
    } cases[] = {
        { true, true, "quick" },
        { true, false, "quick" },
        { false, true, "main" },
        { false, false, std::nullopt },
    };
    windows::AUTHENTICATING = true; // keep focus changes from hiding the quick window
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "quick " << c.quick_visible << ", main " << c.main_visible);
        set_visible(main(), c.main_visible);
        set_visible(quick(), c.quick_visible);
        auto owner = commands::prompt_owner(app());
        // The owner is the quick window when visible, else the main window when visible, else
        // nothing; the table covers all four combinations.
        EXPECT_EQ(owner ? std::optional<std::string>(std::string(owner->label())) : std::nullopt, c.owner);
    }
    // Puts back the quick window hidden and the main window shown for the tests that follow.
    set_visible(quick(), false);
    set_visible(main(), true);
    windows::AUTHENTICATING = false;
}

TEST_F(PromptWindows, TheQuickWindowStaysUpWhilePendingAndHidesOnTheNextFocusLossAfter)
{
    show_focused_quick();

    authority->hold = true;
    auto outcome = authenticate("yes, it is me");
    ASSERT_TRUE(pump_until([] { return authority->checks.size() == 1; }));
    focus_other(); // the system prompt takes the focus
    ASSERT_TRUE(pump_until([] { return !quick().is_focused(); }));
    // Losing the focus while the prompt is pending leaves the quick window visible.
    EXPECT_TRUE(quick().is_visible());

    answer(authority->checks[0].invocation, true);
    ASSERT_TRUE(pump_until([&] { return outcome->done.load(); }));
    EXPECT_TRUE(outcome->confirmed);
    // The answer alone does not hide it; only the next loss of focus does, as the last steps show.
    EXPECT_TRUE(quick().is_visible());

    show_focused_quick();
    focus_other();
    EXPECT_TRUE(pump_until([] { return !quick().is_visible(); }));
    // Shows the main window again once the quick window has hidden.
    windows::show_main(app());
}

} // namespace
