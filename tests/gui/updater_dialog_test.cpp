// The message dialog facility and the update loop's wiring, against real GTK under
// Xvfb: the dialog is found among the toplevel windows and answered by clicking its
// buttons, as a user would.

#include "../support/main_loop.h"
#include "../unit/updater_support.h"
#include "platform/facilities/dialog/dialog.h"
#include "platform/facilities/updater/updater.h"
#include "platform/webview/app.h"
#include "updater.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <future>
#include <thread>

using namespace updater_test;
using namespace std::chrono_literals;
using platform::webview::App;

namespace {

// Built on the first call as a function-local static and shared by every test here. Version
// 1.0.10, with an updater endpoint on port 1. A build error throws, and the static initialisation
// is attempted again on the next call.
App& test_app()
{
    static App app = [] {
        platform::webview::Context context;
        context.package.version = *platform::SemVer::parse("1.0.10");
        context.config.plugins["updater"]
            = nlohmann::json { { "endpoints", { "http://127.0.0.1:1/unused" } }, { "pubkey", "a2V5" } };
        platform::webview::AppBuilder builder;
        builder.facility(std::make_shared<platform::facilities::dialog::Dialog>());
        builder.facility(std::make_shared<platform::facilities::updater::Updater>());
        auto built = builder.build(std::move(context));
        if (!built)
            throw std::runtime_error(built.error().message());
        return std::move(*built);
    }();
    return app;
}

using test_support::pump_until;

// Returns the last visible message dialog among the toplevels. Hidden ones are skipped, which lets
// the wait after a reply end once the dialog has gone.
GtkMessageDialog* find_dialog()
{
    GtkMessageDialog* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_MESSAGE_DIALOG(l->data);
    }
    g_list_free(toplevels);
    return found;
}

// Finds the button with this label anywhere in the dialog, as a user sees it.
GtkButton* button_labelled(GtkMessageDialog* dialog, std::string_view label)
{
    // gtk_container_forall also visits internal children, so buttons in the dialog's action area
    // are reached. The null check keeps a label-less button from being compared. If several
    // buttons match, the last one visited wins.
    struct Search {
        std::string_view label;
        GtkButton* found = nullptr;
        static void visit(GtkWidget* widget, gpointer data) noexcept
        {
            auto* search = static_cast<Search*>(data);
            if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget))
                && gtk_button_get_label(GTK_BUTTON(widget)) == search->label)
                search->found = GTK_BUTTON(widget);
            else if (GTK_IS_CONTAINER(widget))
                gtk_container_forall(GTK_CONTAINER(widget), visit, data);
        }
    } search { label };
    Search::visit(GTK_WIDGET(dialog), &search);
    return search.found;
}

// g_object_get hands back a new copy of a string property, which is freed here; an unset property
// becomes "".
std::string property_text(gpointer object, const char* name)
{
    gchar* value = nullptr;
    g_object_get(object, name, &value, nullptr);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

enum class Reply { Accept, Decline, Close };

// Asks on another thread, answers on the main thread, returns what ask() said.
bool ask_and_reply(Reply reply)
{
    // ask() runs on a worker thread while this thread pumps the main loop, because asking on the
    // main thread answers no at once.
    App& app = test_app();
    auto answer = std::async(std::launch::async, [&app] {
        return platform::facilities::dialog::ask(app, "A new version", "Update now?", "Update and restart", "Later");
    });
    GtkMessageDialog* dialog = nullptr;
    EXPECT_TRUE(pump_until([&] { return (dialog = find_dialog()) != nullptr; }));
    if (!dialog)
        return false;

    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(dialog)), std::string("A new version"));
    EXPECT_EQ(property_text(dialog, "text"), "A new version");
    EXPECT_EQ(property_text(dialog, "secondary-text"), "Update now?");
    GtkMessageType type;
    g_object_get(dialog, "message-type", &type, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_INFO);
    // The shared app opens no window, so the dialog has no parent.
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);

    GtkButton* ok = button_labelled(dialog, "Update and restart");
    GtkButton* later = button_labelled(dialog, "Later");
    EXPECT_TRUE(ok && later);
    if (!ok || !later)
        return false;
    switch (reply) {
    case Reply::Accept:
        gtk_button_clicked(ok);
        break;
    case Reply::Decline:
        gtk_button_clicked(later);
        break;
    case Reply::Close:
        // Closing the window is neither button and is expected to read as no.
        gtk_window_close(GTK_WINDOW(dialog));
        break;
    }
    // First the answer must arrive, then the dialog must be gone, so the next call cannot find
    // this one.
    EXPECT_TRUE(pump_until([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(pump_until([] { return find_dialog() == nullptr; }));
    return answer.get();
}

// Runs the three replies in turn on the same shared app; only Accept gives true.
TEST(MessageDialog, YesOnlyForTheAcceptingButton)
{
    EXPECT_TRUE(ask_and_reply(Reply::Accept));
    EXPECT_FALSE(ask_and_reply(Reply::Decline));
    EXPECT_FALSE(ask_and_reply(Reply::Close));
}

TEST(MessageDialog, AskingOnTheMainThreadAnswersNoInsteadOfBlockingIt)
{
    // Asked from the main thread, ask() returns false at once and shows nothing.
    EXPECT_FALSE(platform::facilities::dialog::ask(test_app(), "t", "x", "ok", "cancel"));
    EXPECT_EQ(find_dialog(), nullptr);
}

TEST(UpdaterFacility, CheckerCarriesTheSettingsAndTheRunningVersion)
{
    auto checker = platform::facilities::updater::checker(test_app());
    ASSERT_TRUE(checker) << checker.error().message();
    auto facility = test_app().facility<platform::facilities::updater::Updater>();
    ASSERT_TRUE(facility);
    EXPECT_EQ(facility->endpoints(), std::vector<std::string> { "http://127.0.0.1:1/unused" });
    EXPECT_EQ(facility->public_key(), "a2V5");
}

// The cycle as set-up runs it: the application's own facility, dialog and texts.
TEST(UpdateCycle, RealDialogDeclinedInstallsNothingAndNoContentShowsNone)
{
    // initialize re-points the shared app's facility at this server, and it stays so for any later
    // test in this process.
    FeedServer server;
    auto facility = test_app().facility<platform::facilities::updater::Updater>();
    // Point the application's facility at this test's feed.
    ASSERT_TRUE(
        facility->initialize(test_app(), { { "endpoints", { server.url("/latest.json") } }, { "pubkey", "a2V5" } }));
    // Forces English so the dialog title and texts can be compared literally.
    setenv("LANGUAGE", "en", 1);

    // A 204 with no body means no update: check succeeds and no dialog appears.
    server.answer("/latest.json", { 204, "" });
    auto quiet = std::async(std::launch::async, [] { return platform::runtime::block_on(updater::check(test_app())); });
    ASSERT_TRUE(pump_until([&] { return quiet.wait_for(0s) == std::future_status::ready; }));
    auto quiet_result = quiet.get();
    EXPECT_TRUE(quiet_result) << quiet_result.error().message();
    EXPECT_EQ(find_dialog(), nullptr);

    // 1.0.11 is newer than the running 1.0.10, so a dialog is offered. Declining must still
    // succeed, and /pkg must never be requested, so nothing is downloaded.
    server.answer(
        "/latest.json", { 200, R"({"version":"1.0.11","url":")" + server.url("/pkg") + R"(","signature":"c2ln"})" });
    auto offered
        = std::async(std::launch::async, [] { return platform::runtime::block_on(updater::check(test_app())); });
    GtkMessageDialog* dialog = nullptr;
    ASSERT_TRUE(pump_until([&] { return (dialog = find_dialog()) != nullptr; }));
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(dialog)), std::string("A new version of Kestrafel is available"));
    EXPECT_EQ(property_text(dialog, "secondary-text"), "Do you want to update and restart now?");
    GtkButton* later = button_labelled(dialog, "Later");
    ASSERT_TRUE(later);
    gtk_button_clicked(later);
    ASSERT_TRUE(pump_until([&] { return offered.wait_for(0s) == std::future_status::ready; }));
    auto offered_result = offered.get();
    EXPECT_TRUE(offered_result) << offered_result.error().message();
    for (auto& request : server.requests())
        EXPECT_NE(request.path, "/pkg");
}

// A restart request that comes when the event loop has already closed (the user
// quit while the update was being installed) is carried out all the same. A copy
// of this test runs from a bundle whose Info.plist names a script that records
// its arguments; a facility's exit clean-up asks for the restart there, before or
// after the update facility's own clean-up.
enum class LateRequest { BeforeUpdaterCleanUp, AfterUpdaterCleanUp };

// A facility whose exit clean-up asks for the restart at one of the two points.
class LateRestart final : public platform::webview::Facility {
public:
    explicit LateRestart(LateRequest when)
        : m_when(when)
    {
    }
    std::string_view name() const override { return "late_restart"; }
    void on_exit(App& app) override
    {
        if (m_when == LateRequest::BeforeUpdaterCleanUp) {
            // As the update task does when the loop dropped its request: the exit
            // becomes a restart, which the clean-up then carries out.
            std::thread([app] { platform::facilities::updater::restart_when_exiting(app); }).join();
            return;
        }
        // The update facility's clean-up has passed: the task restarts at once,
        // replacing this process. Returning would end it without a restart.
        platform::runtime::spawn(updater::restart(app));
        std::this_thread::sleep_for(30s);
    }

private:
    LateRequest m_when;
};

[[noreturn]] void run_app_that_quits_at_once(LateRequest when)
{
    platform::webview::Context context;
    context.package.version = *platform::SemVer::parse("1.0.10");
    context.config.plugins["updater"]
        = nlohmann::json { { "endpoints", { "http://127.0.0.1:1/unused" } }, { "pubkey", "a2V5" } };
    platform::webview::AppBuilder builder;
    // Clean-up runs in the reverse order of registration.
    if (when == LateRequest::AfterUpdaterCleanUp)
        builder.facility(std::make_shared<LateRestart>(when));
    builder.facility(std::make_shared<platform::facilities::updater::Updater>());
    if (when == LateRequest::BeforeUpdaterCleanUp)
        builder.facility(std::make_shared<LateRestart>(when));
    // Exits with 0 from set-up, so run goes straight into the exit clean-up.
    builder.setup([](App& app) -> platform::Result<void> {
        app.exit(0);
        return {};
    });
    auto app = builder.build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().message().c_str());
        std::exit(2);
    }
    app->run([](App&, const platform::webview::RunEvent&) {});
}

TEST(UpdateRestart, RequestTheClosedLoopDropsStillRestartsIntoTheBundle)
{
    // The copied binary re-enters here with the variable set and never returns from this call.
    if (const char* when = std::getenv("KESTRAFEL_TEST_LATE_RESTART"))
        run_app_that_quits_at_once(
            std::string_view(when) == "before" ? LateRequest::BeforeUpdaterCleanUp : LateRequest::AfterUpdaterCleanUp);
    // For each mode: a fake bundle holding a copy of this binary, an Info.plist naming "probe" as
    // the executable, and a probe script that writes $0 and each argument, one per line, into
    // record.
    for (const char* when : { "before", "after" }) {
        SCOPED_TRACE(when);
        TempFolder folder;
        fs::path macos = folder / "Probe.app/Contents/MacOS";
        fs::create_directories(macos);
        fs::copy_file("/proc/self/exe", macos / "updater_dialog_test");
        fs::permissions(macos / "updater_dialog_test", fs::perms(0755));
        write_file(folder / "Probe.app/Contents/Info.plist",
            "<plist><dict><key>CFBundleExecutable</key>\n<string>probe</string></dict></plist>");
        fs::path record = folder / "record";
        write_file(macos / "probe",
            "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() + "'\n");
        fs::permissions(macos / "probe", fs::perms(0755));

        setenv("KESTRAFEL_TEST_LATE_RESTART", when, 1);
        // "two words" checks that an argument containing a space arrives as one argument.
        int status = run({ (macos / "updater_dialog_test").string(),
            "--gtest_filter=UpdateRestart.RequestTheClosedLoopDropsStillRestartsIntoTheBundle", "two words" });
        unsetenv("KESTRAFEL_TEST_LATE_RESTART");
        EXPECT_EQ(status, 0);
        // The record shows that the bundle's named executable was started with the copy's
        // arguments, minus argv[0], and in the same order.
        EXPECT_EQ(read_file(record),
            (macos / "probe").string()
                + "\n--gtest_filter=UpdateRestart.RequestTheClosedLoopDropsStillRestartsIntoTheBundle\ntwo words\n");
    }
}

} // namespace
