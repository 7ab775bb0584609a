// The sleep and screen-lock watcher against fake logind and screensavers on
// private system and session buses: each signal of a name's owner sends
// "lock-vault" once; waking, unlocking, other sessions and senders that do not
// own the name send nothing.

#include "bus_support.h"
#include "native/macos/system_lock.h"
#include "platform/appkit/dbus_notification_center.h"
#include "webview_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace test_support;
using namespace std::chrono_literals;

// Introspection data for the fake logind. It declares GetSessionByPID and GetSession, but only
// GetSessionByPID gets a handler when it is served.
constexpr const char* login1_xml = R"xml(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID">
      <arg type="u" name="pid" direction="in"/>
      <arg type="o" name="session" direction="out"/>
    </method>
    <method name="GetSession">
      <arg type="s" name="session_id" direction="in"/>
      <arg type="o" name="session" direction="out"/>
    </method>
  </interface>
</node>)xml";

// The session path the fake logind gives for any PID, so Lock and Unlock on this path concern the
// watcher's own session.
constexpr const char* our_session = "/org/freedesktop/login1/session/_37";
// A session path the suite's logind never hands out, so its Lock must send nothing; the later
// child test makes it the current session by answering with it.
constexpr const char* other_session = "/org/freedesktop/login1/session/_38";

// Bus picks the private bus a case runs on. Sender picks the emitting connection; Intruder is a
// connection on that bus that owns no well-known name.
enum class Bus { System, Session };
enum class Sender { Logind, FreedesktopScreenSaver, GnomeScreenSaver, Intruder };

// One parameter case. name becomes the gtest case name through the lambda at instantiation, so
// each must be unique and a valid identifier.
struct Signal {
    const char* name;
    Bus bus;
    Sender sender;
    const char* path;
    const char* interface;
    const char* member;
    std::optional<bool> flag; // the boolean argument, if any
    bool unicast; // addressed to the watcher instead of broadcast
    int events; // "lock-vault" events expected
};

// Buses, peers, the listener and the watcher are set up once for the whole suite and shared by
// every case. Only the event counter is reset per case, so odd_payloads accumulates across all
// cases.
class LockWatcher : public testing::TestWithParam<Signal> {
protected:
    static void SetUpTestSuite()
    {
        // The buses must exist, and their addresses be in the standard DBUS_*_BUS_ADDRESS
        // variables, before any peer connects and before watch() runs.
        system_bus.emplace();
        session_bus.emplace();
        setenv("DBUS_SYSTEM_BUS_ADDRESS", system_bus->address().c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", session_bus->address().c_str(), 1);

        logind.emplace(system_bus->address());
        // logind owns its name before watch() starts, so the watcher can resolve the name's owner
        // during its own set-up.
        ASSERT_TRUE(logind->own("org.freedesktop.login1"));
        // The handler ignores the PID argument and always answers our_session.
        logind->serve("/org/freedesktop/login1", login1_xml,
            { { "GetSessionByPID", [](GDBusMethodInvocation* invocation, GVariant*) {
                   g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", our_session));
               } } });
        freedesktop_screensaver.emplace(session_bus->address());
        ASSERT_TRUE(freedesktop_screensaver->own("org.freedesktop.ScreenSaver"));
        gnome_screensaver.emplace(session_bus->address());
        ASSERT_TRUE(gnome_screensaver->own("org.gnome.ScreenSaver"));
        system_intruder.emplace(system_bus->address());
        session_intruder.emplace(session_bus->address());

        // Each "lock-vault" event with a "null" payload counts. Any other payload is tallied
        // separately, and every case expects that tally to stay 0.
        app().listen_any("lock-vault", [](const platform::webview::Event& event) {
            if (event.payload == "null")
                ++events;
            else
                ++odd_payloads;
        });
        native::macos::system_lock::watch(app());
        // Pumps the main loop until the notification center reports no pending sources, so the
        // watcher's asynchronous set-up has settled before any case emits.
        ASSERT_TRUE(pump_until([] { return platform::appkit::detail::pending_sources() == 0; }));
    }

    // The three named senders ignore the bus because each exists on one bus only. Intruder falls
    // out of the switch and picks the intruder on the case's bus.
    static BusPeer& peer(Bus bus, Sender sender)
    {
        switch (sender) {
        case Sender::Logind:
            return *logind;
        case Sender::FreedesktopScreenSaver:
            return *freedesktop_screensaver;
        case Sender::GnomeScreenSaver:
            return *gnome_screensaver;
        case Sender::Intruder:
            break;
        }
        return bus == Bus::System ? *system_intruder : *session_intruder;
    }

    // The watcher's connection: the one unique name on the bus that no peer has.
    static std::string watcher(Bus bus)
    {
        // The intruder's connection is used only to list the bus's unique names; it is not itself
        // a candidate.
        auto& any = bus == Bus::System ? *system_intruder : *session_intruder;
        // Unique names are per bus: compare with the peers on this one only.
        std::vector<std::string> peers;
        // This covers all peers on the bus. The first unknown name is taken, so any extra
        // connection on the bus would be picked just as readily as the watcher.
        auto on_bus = bus == Bus::System
            ? std::vector<BusPeer*> { &*logind, &*system_intruder }
            : std::vector<BusPeer*> { &*freedesktop_screensaver, &*gnome_screensaver, &*session_intruder };
        for (auto* p : on_bus)
            peers.push_back(p->unique_name());
        for (auto& name : any.unique_names())
            if (std::find(peers.begin(), peers.end(), name) == peers.end())
                return name;
        // Empty if every name belongs to a peer; the unicast cases assert against this.
        return {};
    }

    // A signal that certainly counts, from the name's owner on the same bus. The
    // watcher reads one bus's messages in order, so once this one has arrived, so
    // has the signal sent before it.
    static void send_sentinel(Bus bus)
    {
        // Both sentinels are cases that count exactly one event, PrepareForSleep(true) or
        // ActiveChanged(true), sent by the name's owner.
        if (bus == Bus::System)
            logind->emit(nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                g_variant_new("(b)", TRUE));
        else
            freedesktop_screensaver->emit(nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                "ActiveChanged", g_variant_new("(b)", TRUE));
    }

    // Emplaced in SetUpTestSuite and never reset, so they live until the process ends.
    static std::optional<PrivateBus> system_bus;
    static std::optional<PrivateBus> session_bus;
    static std::optional<BusPeer> logind;
    static std::optional<BusPeer> freedesktop_screensaver;
    static std::optional<BusPeer> gnome_screensaver;
    static std::optional<BusPeer> system_intruder;
    static std::optional<BusPeer> session_intruder;
    // Written from the listener and read by the test body, hence atomic.
    static std::atomic<int> events;
    static std::atomic<int> odd_payloads;
};

std::optional<PrivateBus> LockWatcher::system_bus;
std::optional<PrivateBus> LockWatcher::session_bus;
std::optional<BusPeer> LockWatcher::logind;
std::optional<BusPeer> LockWatcher::freedesktop_screensaver;
std::optional<BusPeer> LockWatcher::gnome_screensaver;
std::optional<BusPeer> LockWatcher::system_intruder;
std::optional<BusPeer> LockWatcher::session_intruder;
std::atomic<int> LockWatcher::events { 0 };
std::atomic<int> LockWatcher::odd_payloads { 0 };

TEST_P(LockWatcher, SendsLockVaultOncePerSignalOfTheNamesOwnerOnly)
{
    const auto& s = GetParam();
    // The sentinel adds exactly one event, so the expected total is s.events + 1. For example,
    // Waking expects 0 + 1 = 1, and a wrongly counted wake would show 2.
    events = 0;
    // Unicast cases address the watcher's unique name directly, to check that being the
    // destination does not make a non-owner's signal count.
    std::string destination = s.unicast ? watcher(s.bus) : std::string();
    if (s.unicast) {
        ASSERT_FALSE(destination.empty());
    }
    // Lock and Unlock carry no arguments, so a case with no flag sends a null body.
    peer(s.bus, s.sender)
        .emit(s.unicast ? destination.c_str() : nullptr, s.path, s.interface, s.member,
            s.flag ? g_variant_new("(b)", *s.flag) : nullptr);
    send_sentinel(s.bus);
    // Waits for at least the expected total, then checks for equality. An extra event from the
    // case's own signal therefore shows as a failure instead of a timeout.
    ASSERT_TRUE(pump_until([&] { return events.load() >= s.events + 1; }));
    EXPECT_EQ(events.load(), s.events + 1);
    EXPECT_EQ(odd_payloads.load(), 0);
}

constexpr const char* login1_manager = "org.freedesktop.login1.Manager";
constexpr const char* login1_session = "org.freedesktop.login1.Session";

// Only three kinds of signal count: a true flag from the owning logind or screensaver, and Lock on
// our_session from logind.
INSTANTIATE_TEST_SUITE_P(Signals, LockWatcher,
    testing::Values(Signal { "WillSleep", Bus::System, Sender::Logind, "/org/freedesktop/login1", login1_manager,
                        "PrepareForSleep", true, false, 1 },
        Signal { "Waking", Bus::System, Sender::Logind, "/org/freedesktop/login1", login1_manager, "PrepareForSleep",
            false, false, 0 },
        Signal { "FreedesktopScreenSaverOn", Bus::Session, Sender::FreedesktopScreenSaver,
            "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", true, false, 1 },
        Signal { "FreedesktopScreenSaverOff", Bus::Session, Sender::FreedesktopScreenSaver,
            "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", false, false, 0 },
        Signal { "GnomeScreenSaverOn", Bus::Session, Sender::GnomeScreenSaver, "/org/gnome/ScreenSaver",
            "org.gnome.ScreenSaver", "ActiveChanged", true, false, 1 },
        Signal { "GnomeScreenSaverOff", Bus::Session, Sender::GnomeScreenSaver, "/org/gnome/ScreenSaver",
            "org.gnome.ScreenSaver", "ActiveChanged", false, false, 0 },
        Signal { "OurSessionLocked", Bus::System, Sender::Logind, our_session, login1_session, "Lock", std::nullopt,
            false, 1 },
        Signal { "OurSessionUnlocked", Bus::System, Sender::Logind, our_session, login1_session, "Unlock", std::nullopt,
            false, 0 },
        Signal { "OtherSessionLocked", Bus::System, Sender::Logind, other_session, login1_session, "Lock", std::nullopt,
            false, 0 },
        Signal { "IntruderSleep", Bus::System, Sender::Intruder, "/org/freedesktop/login1", login1_manager,
            "PrepareForSleep", true, false, 0 },
        Signal { "IntruderSleepToTheWatcher", Bus::System, Sender::Intruder, "/org/freedesktop/login1", login1_manager,
            "PrepareForSleep", true, true, 0 },
        Signal { "IntruderLockToTheWatcher", Bus::System, Sender::Intruder, our_session, login1_session, "Lock",
            std::nullopt, true, 0 },
        Signal { "IntruderScreenSaverToTheWatcher", Bus::Session, Sender::Intruder, "/org/freedesktop/ScreenSaver",
            "org.freedesktop.ScreenSaver", "ActiveChanged", true, true, 0 },
        Signal { "IntruderGnomeScreenSaver", Bus::Session, Sender::Intruder, "/org/gnome/ScreenSaver",
            "org.gnome.ScreenSaver", "ActiveChanged", true, false, 0 }),
    [](const testing::TestParamInfo<Signal>& info) { return info.param.name; });

// logind may start after the shell (or start again): the session is looked up
// whenever it appears, so its Lock still sends "lock-vault". The watcher lives for
// the process, so this runs in a child process of its own, with a system bus where
// no logind runs yet.
void run_with_logind_starting_later()
{
    // A fresh system bus where nothing owns org.freedesktop.login1 yet. It is the only test in the
    // child process, so the watcher created below is the only one.
    PrivateBus system_bus;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", system_bus.address().c_str(), 1);
    std::atomic<int> events { 0 };
    // Counts every "lock-vault" event regardless of payload.
    app().listen_any("lock-vault", [&](const platform::webview::Event&) { ++events; });
    native::macos::system_lock::watch(app());
    ASSERT_TRUE(pump_until([] { return platform::appkit::detail::pending_sources() == 0; }));

    // logind answering with `session`; counts the look-ups it answers.
    auto start_logind = [&](BusPeer& logind, const char* session, std::atomic<int>& lookups) {
        // The handler is served before the name is taken, so it is ready when the watcher reacts
        // to the new owner by looking up the session.
        logind.serve("/org/freedesktop/login1", login1_xml,
            { { "GetSessionByPID", [session, &lookups](GDBusMethodInvocation* invocation, GVariant*) {
                   ++lookups;
                   g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", session));
               } } });
        // Taking the name is what the watcher notices. The wait that follows needs both a lookup
        // and an idle notification center, so the session has been set up again.
        ASSERT_TRUE(logind.own("org.freedesktop.login1"));
        // Once logind was asked, the watcher is setting the session up again.
        ASSERT_TRUE(pump_until([&] { return lookups.load() > 0 && platform::appkit::detail::pending_sources() == 0; }));
    };

    // The first logind answers with our_session.
    BusPeer first(system_bus.address());
    std::atomic<int> first_lookups { 0 };
    start_logind(first, our_session, first_lookups);
    // The owner's Lock on the session it handed out gives the first event.
    first.emit(nullptr, our_session, "org.freedesktop.login1.Session", "Lock", nullptr);
    ASSERT_TRUE(pump_until([&] { return events.load() == 1; }));

    // logind starts again and names the session anew; its old connection is
    // nobody's now.
    first.release("org.freedesktop.login1");
    BusPeer second(system_bus.address());
    std::atomic<int> second_lookups { 0 };
    // The second logind answers with other_session, and the watcher now follows that path.
    start_logind(second, other_session, second_lookups);
    // The old owner's Lock on the old session must not count; only second's Lock on other_session
    // does, for a total of 2.
    first.emit(nullptr, our_session, "org.freedesktop.login1.Session", "Lock", nullptr);
    second.emit(nullptr, other_session, "org.freedesktop.login1.Session", "Lock", nullptr);
    ASSERT_TRUE(pump_until([&] { return events.load() >= 2; }));
    EXPECT_EQ(events.load(), 2);
}

TEST(LockWatcherBeforeLogind, SessionLockStillSendsLockVault)
{
    // The child copy takes this branch when the variable is set.
    if (std::getenv("KESTRAFEL_TEST_LOGIND_LATER")) {
        run_with_logind_starting_later();
        return;
    }
    // Re-runs this same binary filtered to this one test. With envp null, g_spawn_sync passes on
    // the environment, so the child sees the variable set just before it.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=LockWatcherBeforeLogind.SessionLockStillSendsLockVault";
    char* argv[] = { self.data(), filter.data(), nullptr };
    setenv("KESTRAFEL_TEST_LOGIND_LATER", "1", 1);
    gchar* output = nullptr;
    gint status = 0;
    platform::GErrorOut error;
    bool ran = g_spawn_sync(
        nullptr, argv, nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &output, nullptr, &status, error.out());
    unsetenv("KESTRAFEL_TEST_LOGIND_LATER");
    // Takes ownership of the captured stdout so it is freed on every path.
    platform::GUniquePtr<gchar> text(output);
    ASSERT_TRUE(ran) << error.message();
    // True only if the child exited with 0. Otherwise the child's gtest output is shown.
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << (output ? output : "");
}

} // namespace
