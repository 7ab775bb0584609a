// The windows and their policy handlers on real GTK and WebKit under Xvfb: the
// embedded start and offline pages against a loopback server, the origin
// script, and the shell's two windows built by windows::create_main and
// windows::create_quick in a test application (their web origin is the shipped
// one, which is unreachable here, so the main window rests on the offline page).

#include "config.h"
#include "manifest/settings.h"
#include "platform/webview/assets.h"
#include "platform/webview/window_builder.h"
#include "platform/webview/window_impl.h"
#include "webview_support.h"
#include "windows.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>

namespace {

namespace wv = platform::webview;
using namespace test_support;

// Held as a std::string so tests can build expected addresses by concatenation, as in asset_origin
// + "/offline.html".
const std::string asset_origin(wv::app_asset_origin);

// The fixture web application: health with a chosen status, the entry page, a
// second page, and a page with a frame.
class WebApp {
public:
    // The health handler counts each request and answers with whatever status the test stored
    // beforehand. Tests can then pick the start page's outcome and check afterwards how many
    // checks it made.
    WebApp()
    {
        auto& s = m_server.server();
        s.Get("/api/health", [this](const httplib::Request&, httplib::Response& res) {
            // Both fields are std::atomic so the handler and the test's assertions can read and
            // write them without a lock.
            ++health_requests;
            res.status = health_status.load();
            res.set_content("{}", "application/json");
        });
        // The frame lets the origin-script test check that a nested document does not get the
        // variable that the top-level one does.
        s.Get("/app", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!DOCTYPE html><title>app</title><iframe src=\"/frame\"></iframe>", "text/html");
        });
        s.Get("/page2", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!DOCTYPE html><title>page2</title>", "text/html");
        });
        s.Get("/frame", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!DOCTYPE html><title>frame</title>", "text/html");
        });
        // Another WebApp instance listens on its own port and so counts as a different site. Its
        // /other page is the outside link target.
        s.Get("/other", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!DOCTYPE html><title>other site</title>", "text/html");
        });
        m_server.start();
    }
    std::string origin() const { return m_server.origin(); }

    std::atomic<int> health_status { 200 };
    std::atomic<int> health_requests { 0 };

private:
    LoopbackServer m_server;
};

// A window on an embedded page whose origin script names `origin`, with extra
// document-start scripts.
wv::Window open_page(
    const std::string& label, const std::string& page, const std::string& origin, const std::string& extra_script = "")
{
    // AppPage pages are served from the embedded asset origin, not from the loopback server whose
    // origin the script names.
    auto builder = wv::WindowBuilder(app(), label, wv::AppPage { page }).inner_size(640, 480);
    // The origin script tells the embedded page which server to contact. Tests pass a live
    // loopback origin, a closed port or a fixed unused address.
    builder.initialization_script(windows::origin_script(origin));
    if (!extra_script.empty())
        builder.initialization_script(extra_script);
    auto window = builder.build();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(window) << window.error().message();
    return *window;
}

// Spliced into a document-start script, this replaces the navigator.language getter, so the page
// sees e.g. 'es-AR' whatever the engine's own language is.
std::string language_override(const std::string& language)
{
    return "Object.defineProperty(Navigator.prototype, 'language', { get: () => '" + language + "' });";
}

// The window's current address has finished loading: the document that
// scripts see is that page's, not the empty one a new web view starts with.
bool document_complete(const wv::Window& window)
{
    // While a load is in progress, scripts may still see the previous or initial empty document,
    // so the check stops before evaluating anything.
    if (webkit_web_view_is_loading(window.impl()->webview.get()))
        return false;
    auto state = eval(window, "document.readyState + ' ' + location.href");
    return state && *state == "complete " + uri(window);
}

// --- the start page ---

class StartPage : public testing::TestWithParam<int> { };

// Any HTTP answer, even 500 or 404, counts as the server being reachable. The page moves on to
// /app after exactly one health check.
TEST_P(StartPage, ReplacesItselfWithTheAppWhateverTheHealthStatus)
{
    WebApp web;
    web.health_status = GetParam();
    auto window = open_page("start-" + std::to_string(GetParam()), "index.html", web.origin());
    EXPECT_TRUE(pump_until([&] { return uri(window) == web.origin() + "/app"; })) << uri(window);
    EXPECT_EQ(web.health_requests.load(), 1);
    // Replaced, not pushed: the history never returns to the start page.
    EXPECT_TRUE(pump_until([&] { return document_complete(window); }));
    // A history length of 1 shows the start page's entry was replaced rather than kept below /app.
    EXPECT_EQ(eval(window, "history.length"), 1);
    destroy(window);
}

// One success status and two error statuses, each run as its own test with its own window label.
INSTANTIATE_TEST_SUITE_P(HealthStatus, StartPage, testing::Values(200, 500, 404));

TEST(StartPageOffline, ShowsTheOfflinePageWhenNothingListens)
{
    // closed_port yields a port with no listener, so the health request fails at the connection
    // level, unlike the 500 and 404 cases above.
    auto origin = "http://127.0.0.1:" + std::to_string(closed_port());
    auto window = open_page("start-offline", "index.html", origin);
    EXPECT_TRUE(pump_until([&] { return uri(window) == asset_origin + "/offline.html"; })) << uri(window);
    EXPECT_TRUE(pump_until([&] { return document_complete(window); }));
    // The offline page also replaces the start page instead of adding a history entry.
    EXPECT_EQ(eval(window, "history.length"), 1);
    destroy(window);
}

// --- the offline page ---

TEST(OfflinePage, GoesBackToTheStartPageWhenTheSystemComesOnline)
{
    WebApp web;
    // The offline page is opened directly, with a live server behind the origin, so returning to
    // the start page can succeed.
    auto window = open_page("offline-online", "offline.html", web.origin());
    ASSERT_TRUE(pump_until([&] { return document_complete(window); }));
    // A synthetic online event stands in for the system regaining its connection.
    eval(window, "window.dispatchEvent(new Event('online'))");
    // The window ends on /app: the offline page goes to the start page, which then replaces itself
    // with the app.
    EXPECT_TRUE(pump_until([&] { return uri(window) == web.origin() + "/app"; })) << uri(window);
    destroy(window);
}

TEST(OfflinePage, RetriesOnceWhenTheButtonIsClickedTwice)
{
    WebApp web;
    // The language is forced to es-AR so the button's busy text is known in advance.
    auto window = open_page("offline-retry", "offline.html", web.origin(), language_override("es-AR"));
    ASSERT_TRUE(pump_until([&] { return document_complete(window); }));
    // Both clicks happen in one synchronous script, so the second comes before any health reply
    // could arrive. The state is captured between them.
    auto state = eval(window, R"((() => {
        const button = document.getElementById("retry");
        button.click();
        const first = [button.disabled, button.textContent];
        button.click();
        return first;
    })())");
    // After the first click the button is disabled and shows the connecting text.
    EXPECT_EQ(state, nlohmann::json({ true, "Conectando…" }));
    EXPECT_TRUE(pump_until([&] { return uri(window) == web.origin() + "/app"; })) << uri(window);
    // One health request in total shows the second click started no second retry.
    EXPECT_EQ(web.health_requests.load(), 1);
    destroy(window);
}

// language is what navigator.language reports; lang, title, message and button are the expected
// html lang attribute and texts.
struct LanguageCase {
    std::string language;
    std::string lang;
    std::string title;
    std::string message;
    std::string button;
};

class OfflineLanguage : public testing::TestWithParam<LanguageCase> { };

TEST_P(OfflineLanguage, FollowsTheWebViewsLanguage)
{
    auto& c = GetParam();
    // The window label is derived from a hash of the language so each case, including the empty
    // one, gets a label of its own.
    auto window = open_page("offline-lang-" + std::to_string(std::hash<std::string> {}(c.language)), "offline.html",
        "http://127.0.0.1:1", language_override(c.language));
    ASSERT_TRUE(pump_until([&] { return document_complete(window); }));
    auto texts = eval(window, R"([document.documentElement.lang,
        document.getElementById("title").textContent,
        document.getElementById("message").textContent,
        document.getElementById("retry").textContent])");
    EXPECT_EQ(texts, nlohmann::json({ c.lang, c.title, c.message, c.button }));
    destroy(window);
}

// Text templates with an empty language field. with_language copies one and fills the field per
// table row.
const LanguageCase spanish { "", "es", "Sin conexión",
    "No pudimos conectar con Kestrafel. Revisá tu conexión a internet y volvé a intentar.", "Reintentar" };
const LanguageCase english { "", "en", "You're offline",
    "We couldn't reach Kestrafel. Check your internet connection and try again.", "Try again" };

LanguageCase with_language(LanguageCase c, std::string language)
{
    c.language = std::move(language);
    return c;
}

// Spanish is expected for es-AR, the upper-case "ES" and an empty language. English is expected
// for en-GB and pt-BR.
INSTANTIATE_TEST_SUITE_P(Table, OfflineLanguage,
    testing::Values(with_language(spanish, "es-AR"), with_language(spanish, "ES"), with_language(spanish, ""),
        with_language(english, "en-GB"), with_language(english, "pt-BR")));

// Fetches relative to offline.html exercise the asset scheme's path handling: extensionless names,
// a trailing slash, a percent-encoded dot with query and fragment, and an unknown name.
TEST(AppAssetScheme, ServesTheEmbeddedPagesWithTheirTypes)
{
    auto window = open_page("asset-types", "offline.html", "http://127.0.0.1:1");
    ASSERT_TRUE(pump_until([&] { return document_complete(window); }));
    // The script's promise is not awaited by the evaluation; it leaves its answer
    // in a global.
    eval(window, R"(window.__answers = null; (async () => {
        const out = [];
        for (const path of ["icon.svg", "offline", "icon.svg/", "offline%2Ehtml?x#y", "nothing"]) {
            const response = await fetch(path);
            const text = await response.text();
            out.push([response.status, response.headers.get("content-type"), text.includes("<svg"),
                      text.includes('id="retry"'), text.includes("/api/health")]);
        }
        window.__answers = out;
    })(), true)");
    // The async script's result shows up in the global only after several fetches, so the loop
    // polls until it is no longer null.
    ASSERT_TRUE(pump_until([&] {
        auto answers = eval(window, "window.__answers");
        return answers && !answers->is_null();
    }));
    // Each row is status, content type, then whether the body has svg markup, the retry button or
    // the health path. An unknown path still gets 200 and an HTML page naming /api/health rather
    // than an error.
    EXPECT_EQ(eval(window, "window.__answers"), nlohmann::json::parse(R"([
        [200, "image/svg+xml", true, false, false],
        [200, "text/html", false, true, false],
        [200, "image/svg+xml", true, false, false],
        [200, "text/html", false, true, false],
        [200, "text/html", false, false, true]
    ])"));
    destroy(window);
}

// --- the origin script ---

TEST(OriginScript, IsDefinedInEveryTopLevelDocumentAndInNoFrame)
{
    // This window loads a real loopback URL rather than an embedded page, so navigation to another
    // top-level document can be observed.
    WebApp web;
    auto url = platform::url::URL::parse(web.origin() + "/app");
    ASSERT_TRUE(url);
    auto window = wv::WindowBuilder(app(), "origin-script", *url)
                      .initialization_script(windows::origin_script("https://origin.test"))
                      .build();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pump_until([&] { return document_complete(*window); }));
    EXPECT_EQ(eval(*window, "window.__KESTRAFEL_ORIGIN__"), "https://origin.test");
    // The frame comes from the same loopback origin, so the top document may read its globals. An
    // undefined type means the script did not run in it.
    EXPECT_EQ(eval(*window, "typeof frames[0].__KESTRAFEL_ORIGIN__"), "undefined");
    // A navigation creates a new top-level document; the variable must be defined again there.
    eval(*window, "location.href = '/page2'");
    ASSERT_TRUE(pump_until([&] { return uri(*window) == web.origin() + "/page2" && document_complete(*window); }));
    EXPECT_EQ(eval(*window, "window.__KESTRAFEL_ORIGIN__"), "https://origin.test");
    destroy(*window);
}

// --- the shell's two windows ---

class ShellWindows : public testing::Test {
protected:
    // Every suite derived from ShellWindows runs this again. The lookup of "main" makes the two
    // windows be built only once per process and shared by all of them.
    static void SetUpTestSuite()
    {
        // Installs the recording opener before any window exists; opener() calls install again
        // later to reach the same recorder.
        RecordingOpener::install();
        if (!app().window("main")) {
            ASSERT_TRUE(windows::create_main(app()));
            ASSERT_TRUE(windows::create_quick(app()));
            EXPECT_TRUE(app().window("main")->is_visible());
            EXPECT_FALSE(app().window("quick")->is_visible());
            // The main window comes to rest on the offline page: the shipped
            // origin is unreachable here.
            ASSERT_TRUE(pump_until([] { return uri(main()) == asset_origin + "/offline.html"; }, 30s)) << uri(main());
        }
    }

    // Each test starts with the quick window hidden, the main window shown on
    // the offline page, both flags clear and an empty opener log.
    void SetUp() override
    {
        // The flag is cleared again only once both windows have reached their reset states.
        windows::AUTHENTICATING = true; // focus changes of the reset hide nothing
        (void)quick().hide();
        windows::show_main(app());
        ASSERT_TRUE(pump_until([] { return main().is_visible() && !quick().is_visible(); }));
        windows::AUTHENTICATING = false;
        // show_quick sets this flag when another application was active, so it must not leak into
        // the next test.
        windows::CAME_FROM_OTHER_APP = false;
        back_to_offline_page();
        // Cleared after the reset navigation, so only what the test itself triggers reaches the
        // log.
        opener().clear();
    }

    // Both accessors dereference the lookup and rely on SetUpTestSuite having created the windows.
    static wv::Window main() { return *app().window("main"); }
    static wv::Window quick() { return *app().window("quick"); }
    static const RecordingOpener& opener() { return RecordingOpener::install(); }

    // A toplevel of another application, as far as the shell can tell.
    static GtkWindow* other_window()
    {
        // Created on first use and kept for the whole run, so every test reuses the same foreign
        // toplevel.
        static GtkWindow* window = [] {
            auto* w = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
            gtk_window_set_title(w, "another application");
            gtk_window_set_default_size(w, 300, 200);
            return w;
        }();
        return window;
    }

    static void focus_other()
    {
        auto* w = other_window();
        gtk_widget_show(GTK_WIDGET(w));
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w)); }));
        // Being mapped does not make the window active; the loop waits until GTK reports it
        // active, so the shell has really lost focus.
        present_now(w);
        ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(w); }));
    }

    static void focus_main()
    {
        windows::show_main(app());
        // Waiting for the application to be active as well as the window focused lets show_quick
        // see the shell, not another program, as the active one.
        ASSERT_TRUE(pump_until([] { return main().is_focused() && app().is_active(); }));
    }

    static void back_to_offline_page()
    {
        auto offline = platform::url::URL::parse(asset_origin + "/offline.html");
        (void)main().navigate(*offline);
        // The reset waits for the page to finish loading, not just for the address, so the next
        // script runs in the offline document.
        ASSERT_TRUE(
            pump_until([] { return uri(main()) == asset_origin + "/offline.html" && document_complete(main()); }));
    }
};

// The two windows differ in chrome: main is resizable and decorated at 1200 by 800, while quick
// has neither.
TEST_F(ShellWindows, AreBuiltWithTheirSettings)
{
    auto* main_window = main().impl()->window.get();
    auto* quick_window = quick().impl()->window.get();
    EXPECT_STREQ(gtk_window_get_title(main_window), "Kestrafel");
    EXPECT_STREQ(gtk_window_get_title(quick_window), "Kestrafel");
    EXPECT_TRUE(gtk_window_get_resizable(main_window));
    EXPECT_TRUE(gtk_window_get_decorated(main_window));
    EXPECT_FALSE(gtk_window_get_resizable(quick_window));
    EXPECT_FALSE(gtk_window_get_decorated(quick_window));
    auto size = main().inner_size();
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 1200);
    EXPECT_EQ(size->height, 800);
    // The quick window's address is still the shipped one, whereas the main window fell back to
    // the offline page.
    EXPECT_EQ(quick().url()->href(), std::string(manifest::web_origin) + "/app/quick");
    // The main window's documents carry the shipped origin.
    EXPECT_EQ(eval(main(), "window.__KESTRAFEL_ORIGIN__"), std::string(manifest::web_origin));
}

TEST_F(ShellWindows, TheQuickWindowSharesTheMainWindowsWebProcess)
{
    auto* main_view = main().impl()->webview.get();
    auto* quick_view = quick().impl()->webview.get();
    // A shared web context means one web process for both views. Separate content managers keep
    // each window's injected scripts to itself.
    EXPECT_EQ(webkit_web_view_get_context(main_view), webkit_web_view_get_context(quick_view));
    EXPECT_NE(
        webkit_web_view_get_user_content_manager(main_view), webkit_web_view_get_user_content_manager(quick_view));
}

// A missing path calls show_main without one; a missing navigates_to means the window must stay on
// the offline page.
struct PathCase {
    std::optional<std::string> path;
    std::optional<std::string> navigates_to; // relative to web_origin
};

class ShowMainPaths : public ShellWindows, public testing::WithParamInterface<PathCase> { };

TEST_P(ShowMainPaths, RouteOnlyOriginRelativePaths)
{
    back_to_offline_page();
    auto& c = GetParam();
    if (c.path)
        windows::show_main(app(), std::string_view(*c.path));
    else
        windows::show_main(app());
    // On the main thread the navigation starts before show_main returns.
    auto expected
        = c.navigates_to ? std::string(manifest::web_origin) + *c.navigates_to : asset_origin + "/offline.html";
    // Checked without turning the loop, so for a rejected path this also shows no navigation
    // started at all.
    EXPECT_EQ(uri(main()), expected);
    EXPECT_TRUE(main().is_visible());
}

// Only paths starting with a single slash are followed, keeping query and fragment. The
// protocol-relative "//evil.test/x", an empty path and "app" with no leading slash leave the
// window where it was.
INSTANTIATE_TEST_SUITE_P(Table, ShowMainPaths,
    testing::Values(PathCase { "/", "/" }, PathCase { "/desktop-login#code=abc", "/desktop-login#code=abc" },
        PathCase { "/login?error=denied", "/login?error=denied" }, PathCase { "//evil.test/x", std::nullopt },
        PathCase { "", std::nullopt }, PathCase { "app", std::nullopt }, PathCase { std::nullopt, std::nullopt }));

// Another window is focused first, so the final focus check can only pass through show_main.
// Minimised and hidden is the hardest starting state.
TEST_F(ShellWindows, ShowMainUnminimisesShowsAndFocusesTheMainWindow)
{
    focus_other();
    ASSERT_TRUE(main().minimize());
    ASSERT_TRUE(pump_until([] { return main().is_minimized(); }));
    ASSERT_TRUE(main().hide());
    EXPECT_FALSE(main().is_visible());
    windows::show_main(app());
    EXPECT_TRUE(pump_until([] { return main().is_visible() && !main().is_minimized() && main().is_focused(); }));
}

TEST_F(ShellWindows, ShowMainFromAnotherThreadIsQueuedToTheMainLoop)
{
    ASSERT_TRUE(main().hide());
    // The thread is joined before the loop is turned, so the window can only appear once the
    // queued request runs on the main loop.
    std::thread([] { windows::show_main(app()); }).join();
    EXPECT_TRUE(pump_until([] { return main().is_visible(); }));
}

// The window entry survives and its implementation is not marked destroyed, so a later show_main
// can bring it back.
TEST_F(ShellWindows, ACloseRequestOnlyHidesTheMainWindow)
{
    focus_main();
    ASSERT_TRUE(main().close());
    EXPECT_TRUE(pump_until([] { return !main().is_visible(); }));
    ASSERT_TRUE(app().window("main"));
    EXPECT_FALSE(main().impl()->destroyed);
    windows::show_main(app());
    EXPECT_TRUE(pump_until([] { return main().is_visible(); }));
}

TEST_F(ShellWindows, ShowQuickPlacesTheWindowOnThePointersMonitorAndFocusesIt)
{
    windows::show_quick(app());
    ASSERT_TRUE(pump_until([] { return quick().is_visible() && quick().is_focused(); }));
    // The expected spot is recomputed from the pointer's monitor through the same quick_position
    // the shell uses.
    auto pointer = app().cursor_position();
    ASSERT_TRUE(pointer);
    auto monitor = app().monitor_from_point(*pointer);
    ASSERT_TRUE(monitor);
    auto expected = windows::quick_position(*monitor);
    EXPECT_TRUE(pump_until([&] {
        auto position = quick().outer_position();
        return position && position->x == expected.x && position->y == expected.y;
    })) << quick().outer_position()->x
        << "," << quick().outer_position()->y;
    // Always on top and on every workspace, as the window manager records it.
    EXPECT_TRUE(pump_until([&] {
        auto properties = xprop(quick().impl()->window.get(), "_NET_WM_STATE _NET_WM_DESKTOP");
        return properties.find("_NET_WM_STATE_ABOVE") != std::string::npos
            && properties.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295") != std::string::npos;
    })) << xprop(quick().impl()->window.get(), "_NET_WM_STATE _NET_WM_DESKTOP");
    // Hiding is checked without pumping, so hide_quick has taken effect by the time it returns.
    windows::hide_quick(app());
    EXPECT_FALSE(quick().is_visible());
}

// With another application active, show_quick records that. Hiding the quick window then also
// hides the main one and clears the record.
TEST_F(ShellWindows, HideQuickHidesTheApplicationWhenAnotherApplicationWasActive)
{
    focus_other();
    ASSERT_FALSE(app().is_active());
    windows::show_quick(app());
    EXPECT_TRUE(windows::CAME_FROM_OTHER_APP.load());
    ASSERT_TRUE(pump_until([] { return quick().is_visible() && quick().is_focused(); }));
    ASSERT_TRUE(main().is_visible());
    windows::AUTHENTICATING = true; // keep the focus change of hiding out of the way
    windows::hide_quick(app());
    EXPECT_FALSE(quick().is_visible());
    EXPECT_FALSE(main().is_visible());
    EXPECT_FALSE(windows::CAME_FROM_OTHER_APP.load());
    // Brings the main window back so the shared windows are not left hidden.
    windows::show_main(app());
}

// Started from the shell itself, the flag stays clear. toggle_quick on a visible quick window
// hides only that window.
TEST_F(ShellWindows, HideQuickLeavesTheMainWindowWhenTheShellWasActive)
{
    focus_main();
    windows::show_quick(app());
    EXPECT_FALSE(windows::CAME_FROM_OTHER_APP.load());
    ASSERT_TRUE(pump_until([] { return quick().is_visible(); }));
    windows::toggle_quick(app());
    EXPECT_FALSE(quick().is_visible());
    EXPECT_TRUE(main().is_visible());
}

// The first phase shows a focus loss during authentication leaves the window up; the second shows
// the same loss hides it otherwise.
TEST_F(ShellWindows, TheQuickWindowHidesWhenItLosesTheFocusUnlessAuthenticating)
{
    windows::show_quick(app());
    ASSERT_TRUE(pump_until([] { return quick().is_visible() && quick().is_focused(); }));
    windows::AUTHENTICATING = true;
    focus_other();
    ASSERT_TRUE(pump_until([] { return !quick().is_focused(); }));
    EXPECT_TRUE(quick().is_visible());

    windows::AUTHENTICATING = false;
    // Shown again to take the focus back from the other window before the second loss of focus.
    windows::show_quick(app());
    ASSERT_TRUE(pump_until([] { return quick().is_focused(); }));
    focus_other();
    EXPECT_TRUE(pump_until([] { return !quick().is_visible(); }));
    windows::show_main(app());
}

// With authentication on, a focus change cannot hide the window, so only the close request can
// have done it.
TEST_F(ShellWindows, ACloseRequestOnlyHidesTheQuickWindow)
{
    windows::show_quick(app());
    ASSERT_TRUE(pump_until([] { return quick().is_visible(); }));
    windows::AUTHENTICATING = true;
    ASSERT_TRUE(quick().close());
    EXPECT_TRUE(pump_until([] { return !quick().is_visible(); }));
    EXPECT_FALSE(quick().impl()->destroyed);
}

// The ftp and custom-scheme addresses are set first. Once the two later lines arrive, the log
// shows those earlier two produced nothing and the window never moved.
TEST_F(ShellWindows, TelephoneAndMailLinksGoToTheOpenerAndOtherSchemesNowhere)
{
    back_to_offline_page();
    eval(main(), "location.href = 'ftp://example.com/file'");
    eval(main(), "location.href = 'zoommtg://zoom.us/join'");
    eval(main(), "location.href = 'tel:+15551234567'");
    eval(main(), "location.href = 'mailto:support@example.com'");
    ASSERT_TRUE(opener().wait_for_lines(2));
    EXPECT_EQ(opener().lines(), (std::vector<std::string> { "tel:+15551234567", "mailto:support@example.com" }));
    EXPECT_EQ(uri(main()), asset_origin + "/offline.html");
}

// A separate WebApp listens on another port and so is another site. The query page gives the
// window a history entry to go back to.
TEST_F(ShellWindows, ALinkToAnotherSiteGoesToTheOpenerAndTheWindowGoesBack)
{
    WebApp other;
    back_to_offline_page();
    eval(main(), "location.href = 'offline.html?second'");
    ASSERT_TRUE(
        pump_until([] { return uri(main()) == asset_origin + "/offline.html?second" && document_complete(main()); }));
    eval(main(), "location.href = '" + other.origin() + "/other'");
    ASSERT_TRUE(opener().wait_for_lines(1));
    EXPECT_EQ(opener().lines(), std::vector<std::string> { other.origin() + "/other" });
    // After the link is handed out, the window returns to the page it was on before, not to the
    // plain offline page.
    EXPECT_TRUE(pump_until([] { return uri(main()) == asset_origin + "/offline.html?second"; })) << uri(main());
}

// A document of another site that the engine commits without asking about a
// response (one made from markup here) is still left from the shell's side,
// whatever its scripts replaced.
TEST_F(ShellWindows, AnOutsideDocumentThatCommitsIsLeftFromTheShellsSide)
{
    back_to_offline_page();
    webkit_web_view_load_html(main().impl()->webview.get(),
        "<script>History.prototype.back = function () {}; history.back = function () {};"
        "History.prototype.go = function () {}; history.go = function () {};</script>",
        "https://example.com/held");
    ASSERT_TRUE(opener().wait_for_lines(1));
    EXPECT_EQ(opener().lines(), std::vector<std::string> { "https://example.com/held" });
    EXPECT_TRUE(pump_until([] { return uri(main()) == asset_origin + "/offline.html" && document_complete(main()); }))
        << uri(main());
}

// popup is whether the engine should open a window of its own; opener is whether the address
// should be handed to the opener.
struct NewWindowCase {
    std::string url;
    bool popup;
    bool opener;
};

class NewWindows : public ShellWindows, public testing::WithParamInterface<NewWindowCase> { };

TEST_P(NewWindows, OpenCheckoutPopUpsAndSendEverythingElseOut)
{
    back_to_offline_page();
    auto& c = GetParam();
    // Pop-ups may remain from earlier cases, so the count is compared relative to its value before
    // this case.
    int popups = popup_count();
    // The trailing true makes the evaluation yield a plain value instead of the opened window
    // object.
    eval(main(), "window.open('" + c.url + "'); true");
    // A tel: navigation afterwards marks the point where the request was handled.
    eval(main(), "location.href = 'tel:done'");
    // The tel: line always comes last; an opened address must come just before it.
    ASSERT_TRUE(opener().wait_for_lines(c.opener ? 2 : 1));
    auto expected = c.opener ? std::vector<std::string> { c.url, "tel:done" } : std::vector<std::string> { "tel:done" };
    EXPECT_EQ(opener().lines(), expected);
    EXPECT_EQ(popup_count(), popups + (c.popup ? 1 : 0));
    // A pop-up is a window of the engine's own: none of the main window's scripts.
    auto* main_content = webkit_web_view_get_user_content_manager(main().impl()->webview.get());
    // Every pop-up present is checked, including any from earlier cases.
    for (auto* view : popup_views())
        EXPECT_NE(webkit_web_view_get_user_content_manager(view), main_content);
}

// Only https addresses on the listed checkout domains, including a www subdomain, open a pop-up.
// The http form of a checkout domain, other sites, the shell's own pages and mailto go to the
// opener. about:blank, an empty address and ftp are dropped.
INSTANTIATE_TEST_SUITE_P(Table, NewWindows,
    testing::Values(
        NewWindowCase { "https://" + std::string(manifest::checkout_domains[0]) + "/checkout", true, false },
        NewWindowCase { "https://www." + std::string(manifest::checkout_domains[1]) + "/pay", true, false },
        NewWindowCase { std::string(manifest::web_origin) + "/app/settings", false, true },
        NewWindowCase { "https://example.com/", false, true },
        NewWindowCase { "http://" + std::string(manifest::checkout_domains[0]) + "/checkout", false, true },
        NewWindowCase { "about:blank", false, false }, NewWindowCase { "", false, false },
        NewWindowCase { "mailto:billing@example.com", false, true },
        NewWindowCase { "ftp://example.com/", false, false }));

} // namespace
