// Hostile pages against the built shell. A second loopback origin
// ("localhost", the same fixture server under another name) plays the other
// site: its frames inside the application's page post junk to the fallback
// channel, and its pages, once they reach a window, try to stay there. The
// application's own pages send arguments the JSON reader cannot hold, on the
// "ipc" scheme and on the fallback channel (a page whose content security
// policy blocks the scheme). After each the shell must still answer a call.

#include "harness.h"
#include "status_notifier_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace e2e;

const std::string ORIGIN(Fixture::origin);
// The other site: the fixture under another host name.
const std::string OTHER = "http://localhost:" + std::to_string(Fixture::port);

// A page of the fixture's kind (it loads /e2e/fixture.js and says hello) with
// `head` before the fixture's script.
std::string page(const std::string& head, const std::string& body = "")
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>hostile</title>" + head
        + "<script src=\"/e2e/fixture.js\"></script></head><body>" + body + "</body></html>\n";
}

// Pages of the other site that try to keep the window they reach.
const std::map<std::string, std::string>& hostile_pages()
{
    static const std::map<std::string, std::string> pages {
        // Going back is the page's own business, it says.
        { "/hostile/back",
            page("<script>History.prototype.back = function () {}; history.back = function () {};"
                 "History.prototype.go = function () {}; history.go = function () {};</script>") },
        // It stops every load it can, the shell's included.
        { "/hostile/stop", page("<script>window.stop(); setInterval(() => window.stop(), 0);</script>") },
        // It moves on at once to a document of its own making.
        { "/hostile/blob",
            page("<script>location.replace(URL.createObjectURL(new Blob(['<!DOCTYPE html><p>made here</p>'"
                 "+ '<script src=\""
                + OTHER
                + "/e2e/fixture.js\"></' + 'script>'], { type: 'text/html' })));"
                  "</script>") },
    };
    return pages;
}

void serve_hostile_pages(httplib::Server& server)
{
    server.Get(R"(/hostile/.*)", [](const httplib::Request& req, httplib::Response& res) {
        auto found = hostile_pages().find(req.path);
        if (found == hostile_pages().end()) {
            res.status = 404;
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(found->second, "text/html; charset=utf-8");
    });
    // The application's page under a policy that blocks the "ipc" scheme: the
    // bridge falls back to its script message channel.
    server.Get("/app/csp", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Security-Policy", "connect-src 'self'");
        res.set_content(page(""), "text/html; charset=utf-8");
    });
}

// A call the shell answers at once, without side effects: it is alive.
void expect_alive(const Page& page)
{
    auto answer = page.run(R"(return await window.__KESTRAFEL__.invoke("take_oauth_verifier");)");
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, json(nullptr));
}

// --- frames ---

// Everything a frame might post to the fallback channel's handler, wherever it
// looks for it; returns how each attempt ended.
constexpr const char* POST_JUNK = R"(
    const messages = [
        '{"cmd":"x","callback":1,"error":2,"key":"not-the-key","payload":1e400}',
        '{"cmd":"x","callback":1,"error":2,"payload":' + '['.repeat(200000) + ']'.repeat(200000) + '}',
        ['not-the-key', '{"cmd":"show_main","callback":1,"error":2,"payload":{"x":1e400}}', location.origin],
        ['HelloWorldHelloWorld', '['.repeat(200000), 'null'],
        'junk', 12, null, { cmd: 'show_main' },
    ];
    const places = [() => window, () => parent, () => top];
    const outcomes = [];
    for (const place of places) {
        for (const message of messages) {
            try {
                await place().webkit.messageHandlers.kestrafelIpc.postMessage(message);
                outcomes.push('delivered');
            } catch (error) {
                outcomes.push(error.name);
            }
        }
    }
    // A port offered to the top window as the page script offers its own.
    try { top.postMessage('__KESTRAFEL_RELAY__', '*', [new MessageChannel().port2]); } catch (error) {}
    return { outcomes, webkit: typeof window.webkit };)";

TEST(HostileFrames, CannotReachTheFallbackChannelNorStopTheShell)
{
    Fixture fixture(serve_hostile_pages);
    fixture.set_page_body("/app", "<iframe src=\"" + OTHER + "/pages/foreign-frame\"></iframe>");
    Shell shell;
    auto app = fixture.wait_for_page("/app");
    ASSERT_TRUE(app) << shell.stderr_text();
    auto foreign = fixture.wait_for_page("/pages/foreign-frame");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->hello()["top"], false);
    auto same = fixture.wait_for_page("/e2e/frame");
    ASSERT_TRUE(same);

    for (auto* frame : { &*foreign, &*same }) {
        SCOPED_TRACE(frame->hello()["href"].get<std::string>());
        auto result = frame->run(POST_JUNK, 60s);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ((*result)["webkit"], "undefined");
        for (auto& outcome : (*result)["outcomes"])
            EXPECT_NE(outcome, "delivered");
        expect_alive(*app);
    }

    // A same-origin frame may use its parent's bridge: the call is the parent's,
    // and the reader's failure comes back as a text.
    auto parents = same->run(R"(
        try { await parent.__KESTRAFEL__.invoke("show_main", { x: JSON.rawJSON("1e400") }); return "answered"; }
        catch (error) { return error; })");
    ASSERT_TRUE(parents) << parents.error().message();
    EXPECT_EQ(*parents, "[json.exception.out_of_range.406] number overflow parsing '1e400'");
    expect_alive(*app);
    EXPECT_FALSE(shell.wait_exit(0ms));
}

// --- arguments ---

struct Channel {
    const char* name;
    const char* path;
    // What the fallback channel puts before a reader's failure.
    const char* prefix;
};

class HostileArguments : public testing::TestWithParam<Channel> { };

TEST_P(HostileArguments, AreRefusedWithTheirTextAndTheShellAnswersOn)
{
    Fixture fixture(serve_hostile_pages);
    Shell shell;
    auto app = fixture.wait_for_page("/app");
    ASSERT_TRUE(app) << shell.stderr_text();
    auto& channel = GetParam();
    auto mark = fixture.hello_count();
    app->start("location.href = '" + std::string(channel.path) + "';");
    auto caller = fixture.wait_for_page(channel.path, mark);
    ASSERT_TRUE(caller);
    expect_alive(*caller);

    const std::string prefix = channel.prefix;
    struct Case {
        const char* name;
        std::string arguments;
        std::string text;
    };
    const Case cases[] = {
        { "overflow", R"({ x: JSON.rawJSON("1e400") })",
            prefix + "[json.exception.out_of_range.406] number overflow parsing '1e400'" },
        { "negative overflow", R"({ x: [1, { y: JSON.rawJSON("-1e400") }] })",
            prefix + "[json.exception.out_of_range.406] number overflow parsing '-1e400'" },
        { "deep nesting", R"((() => { let v = {}; for (let i = 0; i < 1000; i++) v = { v }; return v; })())",
            prefix + "the arguments are nested deeper than 256 levels" },
        { "100 MB of JSON", R"({ text: "x".repeat(100 * 1024 * 1024) })",
            prefix + "the arguments are larger than 4194304 bytes" },
        { "seconds -0", R"({ text: "x", seconds: JSON.rawJSON("-0") })",
            "invalid args `seconds` for command `copy_secret`: [json.exception.type_error.302] type must be "
            "unsigned integer, but is number" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto command = std::string(c.name) == "seconds -0" ? "copy_secret" : "show_main";
        auto result = caller->run(std::string("try { await window.__KESTRAFEL__.invoke(\"") + command + "\", "
                + c.arguments + "); return \"answered\"; } catch (error) { return String(error); }",
            60s);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(*result, c.text);
        expect_alive(*caller);
    }
    EXPECT_FALSE(shell.wait_exit(0ms));
}

INSTANTIATE_TEST_SUITE_P(Channels, HostileArguments,
    testing::Values(
        Channel { "scheme", "/pages/scheme", "" }, Channel { "fallback", "/app/csp", "invalid IPC message: " }),
    [](const auto& info) { return std::string(info.param.name); });

// 100 MB of raw bytes on the scheme: refused once the bound is read.
TEST(HostileArguments, AHundredMegabyteBodyIsRefusedAndTheShellAnswersOn)
{
    Fixture fixture;
    Shell shell;
    auto app = fixture.wait_for_page("/app");
    ASSERT_TRUE(app) << shell.stderr_text();
    auto result = app->run(R"(
        try { await window.__KESTRAFEL__.invoke("show_main", new Uint8Array(100 * 1024 * 1024)); return "answered"; }
        catch (error) { return String(error); })",
        60s);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, "the arguments are larger than 4194304 bytes");
    expect_alive(*app);
}

// --- foreign pages ---

// Whether any document of the other site said hello.
bool other_site_ran(const Fixture& fixture)
{
    auto hellos = fixture.hellos();
    return std::any_of(hellos.begin(), hellos.end(), [](const json& hello) {
        return hello["top"] == true && hello["href"].get<std::string>().rfind(OTHER, 0) == 0;
    });
}

// The page reports its address every 100 ms from now on. A navigation that
// starts ends the page's pending requests, its channel for steps among them, so
// after one the page speaks only through reports.
void keep_reporting(const Page& page)
{
    auto started = page.run(R"(
        let n = 0;
        setInterval(() => window.e2e.report("alive", { n: ++n, href: location.href }), 100);
        return true;)");
    ASSERT_TRUE(started) << started.error().message();
}

// Whether the page reports again after the reports seen so far: the same
// document still lives, at `href`.
bool still_there(Fixture& fixture, const Page& page, const std::string& href)
{
    int seen = 0;
    for (auto& r : fixture.reports())
        if (r["id"] == page.id() && r["kind"] == "alive")
            seen = std::max(seen, r["data"]["n"].get<int>());
    return fixture
        .wait_for_report([&](const json& r) {
            return r["id"] == page.id() && r["kind"] == "alive" && r["data"]["n"].get<int>() > seen + 2
                && r["data"]["href"] == href;
        })
        .has_value();
}

class ForeignPages : public testing::TestWithParam<std::string> { };

TEST_P(ForeignPages, NeverRunInAWindowWhateverTheirScriptsDo)
{
    Fixture fixture(serve_hostile_pages);
    Shell shell;
    auto app = fixture.wait_for_page("/app");
    ASSERT_TRUE(app) << shell.stderr_text();

    keep_reporting(*app);
    app->start("location.href = '" + OTHER + GetParam() + "';");
    ASSERT_TRUE(shell.wait_for_opened(1));
    EXPECT_EQ(shell.opened(), std::vector<std::string> { OTHER + GetParam() });
    // The window kept its page: the same document runs on, at its address.
    EXPECT_TRUE(still_there(fixture, *app, ORIGIN + "/app"));
    EXPECT_FALSE(other_site_ran(fixture));
}

INSTANTIATE_TEST_SUITE_P(Table, ForeignPages, testing::Values("/hostile/back", "/hostile/stop", "/hostile/blob"),
    [](const auto& info) { return info.param.substr(9); });

// Like the vault, each page listens as it loads and says when it does.
const std::string LISTEN_AT_LOAD = R"(<script>
    Promise.all([
        window.__KESTRAFEL__.event.listen("lock-vault", (e) => window.e2e.report("event", e.event)),
        window.__KESTRAFEL__.event.listen("quick-shown", (e) => window.e2e.report("event", e.event)),
    ]).then(() => window.e2e.report("listening"));
    </script>)";

struct Events {
    Fixture& fixture;
    status_notifier::Host& host;

    std::optional<json> reported(const Page& page, const char* kind, const char* data = nullptr)
    {
        return fixture.wait_for_report([&](const json& r) {
            return r["id"] == page.id() && r["kind"] == kind && (!data || r["data"] == data);
        });
    }

    // "Lock now" in the status-bar menu.
    bool lock()
    {
        auto item = host.wait_for_item();
        if (!item)
            return false;
        for (auto& entry : host.menu(*item))
            if (entry.label == "Lock now")
                return host.click(*item, entry.id);
        return false;
    }
};

TEST(ForeignPages, LeaveTheVaultPagesHearingTheirEvents)
{
    status_notifier::Host host;
    Fixture fixture(serve_hostile_pages);
    fixture.set_page_body("/app", LISTEN_AT_LOAD);
    fixture.set_page_body("/app/quick", LISTEN_AT_LOAD);
    Shell shell;
    Events events { fixture, host };
    auto app = fixture.wait_for_page("/app");
    ASSERT_TRUE(app) << shell.stderr_text();
    auto quick = fixture.wait_for_page("/app/quick");
    ASSERT_TRUE(quick);
    for (auto* page : { &*app, &*quick })
        ASSERT_TRUE(events.reported(*page, "listening")) << page->hello()["path"];

    // Both windows follow a link to the other site's page that replaces
    // history.back; it goes to the browser and the windows keep their pages.
    for (auto* page : { &*app, &*quick }) {
        auto opened = shell.opened().size();
        keep_reporting(*page);
        page->start("location.href = '" + OTHER + "/hostile/back';");
        ASSERT_TRUE(shell.wait_for_opened(opened + 1));
        EXPECT_TRUE(still_there(fixture, *page, ORIGIN + page->hello()["path"].get<std::string>()));
    }
    EXPECT_FALSE(other_site_ran(fixture));

    ASSERT_TRUE(events.lock());
    for (auto* page : { &*app, &*quick })
        EXPECT_TRUE(events.reported(*page, "event", "lock-vault")) << page->hello()["path"];
    x11::key("ctrl+alt+p");
    EXPECT_TRUE(events.reported(*quick, "event", "quick-shown"));
}

// A page that the window goes back to is a new document that listens anew: the
// shell's windows keep no back-forward cache, from which a page would come back
// believing it listens while the shell had forgotten its listeners.
TEST(VaultPage, HearsItsEventsAfterTheWindowGoesBackToIt)
{
    status_notifier::Host host;
    Fixture fixture;
    fixture.set_page_body("/app", "<a id=\"next\" href=\"/pages/next\">next</a>" + LISTEN_AT_LOAD);
    Shell shell;
    Events events { fixture, host };
    auto app = fixture.wait_for_page("/app");
    ASSERT_TRUE(app) << shell.stderr_text();
    ASSERT_TRUE(events.reported(*app, "listening"));

    // A link followed by the user's key press: a new entry in the history.
    auto main = x11::shell_window("main");
    ASSERT_TRUE(main);
    auto mark = fixture.hello_count();
    ASSERT_TRUE(app->run("document.getElementById('next').focus(); return true;"));
    run_command("xdotool windowactivate --sync " + std::to_string(*main) + " key Return 2>/dev/null");
    auto next = fixture.wait_for_page("/pages/next", mark);
    ASSERT_TRUE(next);

    mark = fixture.hello_count();
    next->start("history.back();");
    auto back = fixture.wait_for_page("/app", mark);
    ASSERT_TRUE(back) << "the page did not load again";
    ASSERT_TRUE(events.reported(*back, "listening"));
    ASSERT_TRUE(events.lock());
    EXPECT_TRUE(events.reported(*back, "event", "lock-vault"));
}

} // namespace
