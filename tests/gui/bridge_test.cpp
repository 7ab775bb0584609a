// The page command bridge on real WebKit under Xvfb: pages of real origins
// (documents loaded with their base address, and the application's own pages
// from the app-asset scheme) call the shell through window.__KESTRAFEL__, with
// the shell's own command access table.

#include "../support/main_loop.h"
#include "manifest/access_table.h"
#include "platform/bridge/authority.h"
#include "platform/bridge/bridge.h"
#include "platform/runtime/runtime.h"
#include "platform/webview/window_builder.h"
#include "platform/webview/window_impl.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::bridge::InvokeKey;
namespace webview = platform::webview;

// --- the application under test ---

class OwnPages final : public webview::Assets {
public:
    // Serves exactly two HTML pages by key; any other key returns no asset.
    std::optional<webview::Asset> get(std::string_view key) const override
    {
        std::string page;
        if (key == "/index.html") {
            page = "<!doctype html><meta charset=utf-8><title>own page</title>";
        } else if (key == "/frame.html") {
            // An own page that, as a frame, calls the scheme with the key its parent
            // hands it, and posts back what it got.
            page = R"(<!doctype html><meta charset=utf-8><title>own frame</title><script>
                addEventListener("message", async (event) => {
                    const response = await fetch("ipc://localhost/show_main", { method: "POST", body: "{}",
                        headers: { "Content-Type": "application/json", "Kestrafel-Callback": "1",
                            "Kestrafel-Error": "2", "Kestrafel-Invoke-Key": event.data } });
                    event.source.postMessage({ status: response.status, text: await response.text() }, "*");
                });
                </script>)";
        } else {
            return std::nullopt;
        }
        // The asset gets its own copy of the page's bytes, because page is a local that ends with
        // this call.
        return webview::Asset { { page.begin(), page.end() }, "text/html" };
    }
};

// One command as the handler saw it: its name, the label of the window it came from, and its body
// (JSON or raw bytes).
struct Call {
    std::string command;
    std::string window;
    webview::InvokeBody body;
};

// What the application's command handler saw, and the answers it holds back.
struct Recorder {
    // Guards the three vectors below; handle_command, the from-page listener and the tests each
    // lock it before touching them.
    std::mutex mutex;
    std::vector<Call> calls;
    // Responders of calls made with mode "hold", left unanswered until a test resolves them.
    std::vector<webview::Responder> held;
    // Events named from-page that the application's own listener received.
    std::vector<webview::Event> native_events;

    // Counts recorded calls by exact command name under the lock; after one show_main and two
    // show_quick calls, count("show_main") is 1.
    std::size_t count(std::string_view command)
    {
        std::lock_guard lock(mutex);
        return std::count_if(calls.begin(), calls.end(), [&](const Call& call) { return call.command == command; });
    }
    // SetUp calls this, so each test starts with no recorded calls, held responders or events.
    void clear()
    {
        std::lock_guard lock(mutex);
        calls.clear();
        held.clear();
        native_events.clear();
    }
};

// Returns the "mode" field only when the body is a JSON object whose "mode" is a string; a byte
// body, another JSON type, a missing key or a non-string value all give "", which handle_command
// answers at once.
std::string mode_of(const webview::InvokeBody& body)
{
    auto* json = std::get_if<nlohmann::json>(&body);
    if (json && json->is_object() && json->contains("mode") && (*json)["mode"].is_string())
        return (*json)["mode"];
    return "";
}

// The application's command handler for the tests: answers every call with its
// own arguments, at once or from a runtime task ("mode": "task"), holds the
// answer back ("hold"), or does not take the name ("decline").
bool handle_command(Recorder& recorder, webview::Invoke& invoke)
{
    auto mode = mode_of(invoke.body);
    {
        std::lock_guard lock(recorder.mutex);
        // The call is recorded before its mode is acted on, so declined and held calls appear in
        // calls too.
        recorder.calls.push_back({ invoke.command, std::string(invoke.window.label()), invoke.body });
        if (mode == "hold") {
            // The responder is kept and nothing is resolved, so the page's promise stays pending
            // until a test resolves it.
            recorder.held.push_back(invoke.responder);
            return true;
        }
    }
    // false means no handler took the command; the page then gets a not-found error, as
    // AnAdmittedCommandThatNobodyTakesIsNotFound expects.
    if (mode == "decline")
        return false;
    // Echoes the body in the form it came: a JSON body answers the same JSON, a byte body the same
    // bytes.
    auto answer = std::holds_alternative<nlohmann::json>(invoke.body)
        ? webview::InvokeResponse(std::get<nlohmann::json>(invoke.body))
        : webview::InvokeResponse(std::get<std::vector<std::uint8_t>>(invoke.body));
    if (mode == "task") {
        // The responder and the answer are captured by value because the task runs after this
        // function has returned.
        platform::runtime::post([responder = invoke.responder, answer] { responder.resolve(answer); });
        return true;
    }
    invoke.responder.resolve(answer);
    return true;
}

// Shared by every test: the invoke key's text for raw requests, the application, its windows by
// label, and the recorder.
struct Fixture {
    std::string key;
    std::optional<webview::App> app;
    // Holds the three windows main, quick and other, keyed by label.
    std::map<std::string, webview::Window, std::less<>> windows;
    Recorder recorder;
};

using test_support::pump_until;

// Makes the key and the access table, builds the application with the bridge facility and the test
// handler, subscribes to from-page, opens three windows on about:blank and waits until they have
// loaded. Any failure aborts the process, since no test can run without these.
void build(Fixture* f)
{
    auto key = InvokeKey::generate();
    auto table = manifest::build_access_table();
    if (!key || !table) {
        std::fprintf(stderr, "cannot make the key or the access table\n");
        std::abort();
    }
    // The key's text is kept before the key is moved into the bridge, so raw requests can present
    // it.
    f->key = key->text();
    webview::Context context;
    context.assets = std::make_unique<OwnPages>();
    context.authority
        = std::make_shared<platform::bridge::Authority>(std::move(*table), platform::bridge::PermissionCatalogues {});
    webview::AppBuilder builder;
    builder.internal_facility(std::make_shared<platform::bridge::Bridge>(std::move(*key)));
    // The lambda keeps the fixture pointer; the fixture is a function-local static, so the pointer
    // stays valid for the rest of the process.
    builder.command_handler([f](webview::Invoke& invoke) { return handle_command(f->recorder, invoke); });
    auto app = builder.build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "cannot build the application: %s\n", app.error().message().c_str());
        std::abort();
    }
    f->app.emplace(std::move(*app));
    // The native listener that EventsReachTheListeningPagesOfTheirTarget checks when a page emits
    // from-page.
    f->app->listen_any("from-page", [f](const webview::Event& event) {
        std::lock_guard lock(f->recorder.mutex);
        f->recorder.native_events.push_back(event);
    });
    // The labels matter: the admission cases admit some origins in main and quick and refuse every
    // page in other.
    for (const char* label : { "main", "quick", "other" }) {
        auto blank = platform::url::URL::parse("about:blank");
        auto window = webview::WindowBuilder(*f->app, label, *blank).title(label).inner_size(400, 300).build();
        if (!window) {
            std::fprintf(stderr, "cannot build a window: %s\n", window.error().message().c_str());
            std::abort();
        }
        f->windows.emplace(label, *window);
    }
    // The windows' first page (about:blank) loads before any test loads its own.
    bool idle = pump_until([f] {
        // Idle only once no window's web view is still loading.
        for (auto& [label, window] : f->windows)
            if (webkit_web_view_is_loading(window.impl()->webview.get()))
                return false;
        return true;
    });
    if (!idle) {
        std::fprintf(stderr, "the windows' first pages did not load\n");
        std::abort();
    }
}

Fixture& fixture()
{
    // Lives until the process ends, like the application it holds.
    static Fixture instance;
    // The comma expression runs build and then yields true; as a static local initialiser it runs
    // only on the first call to fixture.
    static bool built = (build(&instance), true);
    (void)built;
    return instance;
}

WebKitWebView* view_of(std::string_view label)
{
    // at throws std::out_of_range for a label that is not one of the three windows.
    return fixture().windows.at(std::string(label)).impl()->webview.get();
}

// --- pages ---

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept
{
    // Only the finished event sets the flag; started, redirected and committed events are ignored.
    if (event == WEBKIT_LOAD_FINISHED)
        *static_cast<bool*>(data) = true;
}

void wait_for_load(WebKitWebView* view, const std::function<void()>& start)
{
    bool finished = false;
    // The handler is connected before start runs, so a load that finishes during start is still
    // seen.
    auto id = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &finished);
    start();
    bool loaded = pump_until([&] { return finished; });
    // Disconnected before returning so the handler never writes to the flag after this stack frame
    // is gone.
    g_signal_handler_disconnect(view, id);
    // ASSERT here returns only from this helper; the calling test carries on but is marked failed.
    ASSERT_TRUE(loaded) << "the page did not load";
}

// A document whose address (and so origin) is `address`.
void open_page(std::string_view window, const std::string& address, const std::string& head = "")
{
    auto* view = view_of(window);
    std::string html = "<!doctype html><meta charset=utf-8>" + head + "<title>page</title>";
    // The base URI passed to load_html becomes the document's address and so its origin, without
    // fetching anything from it.
    wait_for_load(view, [&] { webkit_web_view_load_html(view, html.c_str(), address.c_str()); });
}

void open_own_page(std::string_view window)
{
    auto* view = view_of(window);
    // The path matches OwnPages' /index.html key.
    wait_for_load(view, [&] { webkit_web_view_load_uri(view, "kestrafel-app://localhost/index.html"); });
}

struct Evaluation {
    bool done = false;
    std::string result;
    std::string error;
};

// Evaluations in flight, by number: one whose test gave up is removed, and its
// late result is dropped.
std::map<unsigned, Evaluation>& evaluations()
{
    // Numbered entries let a late callback tell whether its run_in is still waiting.
    static std::map<unsigned, Evaluation> all;
    return all;
}

void on_function_done(GObject* source, GAsyncResult* result, gpointer data) noexcept
{
    platform::GErrorOut error;
    // adopt takes ownership of the returned value so it is released when value goes out of scope.
    auto value = platform::GObjectPtr<JSCValue>::adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    // The evaluation number travels as the callback's user data; if run_in gave up and erased the
    // entry, the late result is dropped here.
    auto it = evaluations().find(GPOINTER_TO_UINT(data));
    if (it == evaluations().end())
        return;
    auto& evaluation = it->second;
    if (error)
        evaluation.error = error.message();
    else if (value && jsc_value_is_string(value.get()))
        evaluation.result = platform::GUniquePtr<char>(jsc_value_to_string(value.get())).get();
    else
        evaluation.error = "the function did not return a string";
    evaluation.done = true;
}

// Helpers every page function may use.
constexpr std::string_view prelude = R"JS(
const bridge = window.__KESTRAFEL__;
const settle = async (promise) => { try { return { ok: await promise }; } catch (error) { return { error }; } };
)JS";

// Runs an async function body in the window's page and returns what it returns,
// which is JSON-encoded in the page.
nlohmann::json run_in(WebKitWebView* view, std::string_view body, std::chrono::milliseconds deadline = 60s)
{
    // Numbers are never reused within a process, so a late callback cannot land on a newer
    // evaluation.
    static unsigned next_id = 1;
    unsigned id = next_id++;
    evaluations()[id];
    // Wraps the body in an async arrow function so it may await and return, with the prelude's
    // bridge and settle in scope; JSON.stringify turns every result into text for
    // on_function_done.
    std::string function
        = std::string(prelude) + "return JSON.stringify(await (async () => {" + std::string(body) + "})());";
    // Length -1 means the text is NUL-terminated; null arguments, world name, source URI and
    // cancellable run it in the page's default world with no arguments.
    webkit_web_view_call_async_javascript_function(
        view, function.c_str(), -1, nullptr, nullptr, nullptr, nullptr, on_function_done, GUINT_TO_POINTER(id));
    bool done = pump_until([&] { return evaluations()[id].done; }, deadline);
    // The entry is moved out and erased whether or not it finished, so a result that arrives after
    // the deadline finds nothing.
    auto evaluation = std::move(evaluations()[id]);
    evaluations().erase(id);
    if (!done) {
        ADD_FAILURE() << "the page function did not finish";
        return nullptr;
    }
    if (!evaluation.error.empty()) {
        ADD_FAILURE() << "the page function failed: " << evaluation.error;
        return nullptr;
    }
    return nlohmann::json::parse(evaluation.result);
}

nlohmann::json run(std::string_view window, std::string_view body, std::chrono::milliseconds deadline = 60s)
{
    return run_in(view_of(window), body, deadline);
}

// Quotes and escapes text as a JSON string, which is also a JavaScript string literal for page
// code; a"b becomes "a\"b".
std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// The refusal text for a command the access table does not allow, e.g. "Command show_main not
// allowed by ACL".
std::string not_allowed(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

class BridgeTest : public ::testing::Test {
protected:
    // Only the recorder is reset; windows keep whatever page an earlier test left, so each test
    // opens the pages it needs.
    void SetUp() override { fixture().recorder.clear(); }
    Recorder& recorder() { return fixture().recorder; }
};

// --- admission ---

struct PageCase {
    const char* name;
    const char* window;
    // An address of nullptr makes the case load the application's own page through open_own_page.
    const char* address; // nullptr: the application's own page
    // Whether the access table lets this window at this origin call the shell's commands.
    bool admitted;
};

class AdmissionTest : public BridgeTest, public ::testing::WithParamInterface<PageCase> { };

// Arguments that every command of the access table accepts.
constexpr std::string_view universal_args
    = R"({ event: "matrix", handler: 1, eventId: 1, target: "main", payload: null })";

TEST_P(AdmissionTest, TheSixteenCommandsFollowTheAccessTable)
{
    // Loads the case's page, invokes every allowed command with universal_args, and checks each
    // result for the ACL refusal.
    auto& page = GetParam();
    if (page.address)
        open_page(page.window, page.address);
    else
        open_own_page(page.window);

    // Builds a JavaScript array literal of the command names; JavaScript accepts the trailing
    // comma.
    std::string commands = "[";
    for (auto name : manifest::ALLOWED_COMMANDS)
        commands += js_string(name) + ",";
    commands += "]";
    auto results = run(page.window,
        "const out = {}; for (const command of " + commands + ") out[command] = await settle(bridge.invoke(command, "
            + std::string(universal_args) + ")); return out;");

    for (auto name : manifest::ALLOWED_COMMANDS) {
        SCOPED_TRACE(name);
        auto& result = results[std::string(name)];
        if (page.admitted) {
            // An admitted call may still fail in other ways, so only the ACL refusal is ruled out;
            // value returns null when there is no error key.
            EXPECT_NE(result.value("error", nlohmann::json()), not_allowed(name)) << result;
        } else {
            // A refused call must give exactly the ACL refusal and nothing else.
            EXPECT_EQ(result, nlohmann::json({ { "error", not_allowed(name) } }));
        }
    }
    std::lock_guard lock(recorder().mutex);
    if (!page.admitted) {
        EXPECT_TRUE(recorder().calls.empty());
        return;
    }
    // The shell's own commands reached the application's handler, from this window.
    EXPECT_EQ(recorder().calls.size(), 11u);
    for (auto& call : recorder().calls)
        EXPECT_EQ(call.window, page.window);
}

// Refused cases differ from admitted ones in one respect each: a subdomain, http instead of https,
// another port, the loopback address instead of the host name, or the window other.
INSTANTIATE_TEST_SUITE_P(Pages, AdmissionTest,
    ::testing::Values(PageCase { "WebOriginInMain", "main", "https://kestrafelapp.com/app/vault?tab=1#entry", true },
        PageCase { "WebOriginInQuick", "quick", "https://kestrafelapp.com/app/quick", true },
        PageCase { "WebOriginRoot", "main", "https://kestrafelapp.com", true },
        PageCase { "OwnPage", "main", nullptr, true }, PageCase { "OwnPageInQuick", "quick", nullptr, true },
        PageCase { "DevOrigin", "main", "http://localhost:3000/app?x#y", true },
        PageCase { "SubDomain", "main", "https://sub.kestrafelapp.com/app", false },
        PageCase { "WebHostOverHttp", "main", "http://kestrafelapp.com/app", false },
        PageCase { "DevHostOtherPort", "quick", "http://localhost:3001/app", false },
        PageCase { "OtherWindow", "other", "https://kestrafelapp.com/app", false },
        PageCase { "OwnPageInOtherWindow", "other", nullptr, false },
        PageCase { "LoopbackAddress", "main", "http://127.0.0.1:3000/", false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeTest, NearMissNamesAndOtherFacilityCommandsAreRefusedAsSent)
{
    open_page("main", "https://kestrafelapp.com/app");
    // Case changes, surrounding spaces, other facilities' commands, an extra separator and the
    // empty name are all refused with the name echoed as sent.
    const char* names[] = { "Show_main", "show_main ", " show_main", "prompt_owner", "plugin:window|close",
        "plugin:event|Listen", "plugin:event|listen|", "Plugin:event|emit", "plugin:dialog|open", "" };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto result = run("main", "return await settle(bridge.invoke(" + js_string(name) + "));");
        EXPECT_EQ(result, nlohmann::json({ { "error", not_allowed(name) } }));
    }
    // The percent sequence is not decoded: the refusal echoes show%5Fmain, not show_main.
    auto percent = run("main", "return await settle(bridge.invoke('show%5Fmain'));");
    EXPECT_EQ(percent, nlohmann::json({ { "error", not_allowed("show%5Fmain") } }));
    std::lock_guard lock(recorder().mutex);
    // None of the refused names reached the handler.
    EXPECT_TRUE(recorder().calls.empty());
}

TEST_F(BridgeTest, AnAdmittedCommandThatNobodyTakesIsNotFound)
{
    open_page("main", "https://kestrafelapp.com/app");
    // The access table admits the command but the handler declines it, so the error is not found
    // rather than not allowed.
    auto result = run("main", "return await settle(bridge.invoke('take_oauth_verifier', { mode: 'decline' }));");
    EXPECT_EQ(result, nlohmann::json({ { "error", "Command take_oauth_verifier not found" } }));
}

// --- the scheme's refusals ---

// A raw request to the scheme, as a page other than the bridge's script might
// make it; returns {status, text, ran}.
std::string raw_fetch(const std::string& init, const std::string& command = "show_main")
{
    // Returns status, body text and reply, the bridge's status header, which fetch gives as null
    // when it is absent.
    return "const response = await fetch('ipc://localhost/" + command + "', " + init
        + "); return { status: response.status, text: await response.text(), "
          "reply: response.headers.get('Kestrafel-Status') };";
}

std::string headers_with(std::string_view key, std::string_view content_type = "application/json")
{
    // Headers of a well-formed bridge request: callback id 1, error id 2, and the given key and
    // content type.
    return "{ 'Content-Type': " + js_string(content_type)
        + ", 'Kestrafel-Callback': '1', 'Kestrafel-Error': '2', 'Kestrafel-Invoke-Key': " + js_string(key) + " }";
}

TEST_F(BridgeTest, TheSchemeRefusesWithItsTexts)
{
    open_page("main", "https://kestrafelapp.com/app");
    auto& key = fixture().key;
    struct Case {
        const char* name;
        std::string init;
        int status;
        const char* text;
    };
    // Each case breaks one rule of a well-formed request, and each expected text is the answer
    // body; the JSON case expects the parser's own message.
    const Case cases[] = {
        { "GET", "{}", 405, "only POST and OPTIONS are allowed" },
        { "DELETE", "{ method: 'DELETE', headers: " + headers_with(key) + " }", 405,
            "only POST and OPTIONS are allowed" },
        { "no callback", "{ method: 'POST', headers: { 'Kestrafel-Invoke-Key': " + js_string(key) + " } }", 500,
            "missing Kestrafel-Callback header" },
        { "text", "{ method: 'POST', body: 'x', headers: " + headers_with(key, "text/plain;charset=UTF-8") + " }", 500,
            "content type text/plain is not implemented" },
        { "not a type", "{ method: 'POST', body: 'x', headers: " + headers_with(key, "json") + " }", 500,
            "unknown content type" },
        { "not JSON", "{ method: 'POST', body: '{x', headers: " + headers_with(key) + " }", 500,
            "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing object key - "
            "invalid literal; last read: '{x'; expected string literal" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run("main", raw_fetch(c.init));
        EXPECT_EQ(result["status"], c.status);
        EXPECT_EQ(result["text"], c.text);
        // No refusal carries the status header; only the valid request below gets reply "ok".
        EXPECT_EQ(result["reply"], nullptr);
    }
    auto options = run("main", raw_fetch("{ method: 'OPTIONS' }"));
    // OPTIONS, as in a CORS preflight, answers 200 without running the command.
    EXPECT_EQ(options["status"], 200);
    EXPECT_EQ(recorder().count("show_main"), 0u);

    // A valid request runs.
    auto valid = run("main", raw_fetch("{ method: 'POST', body: '{\"a\":1}', headers: " + headers_with(key) + " }"));
    // The handler echoes its arguments, so the body text is the JSON that was sent.
    EXPECT_EQ(valid, nlohmann::json({ { "status", 200 }, { "text", "{\"a\":1}" }, { "reply", "ok" } }));
    EXPECT_EQ(recorder().count("show_main"), 1u);
}

TEST_F(BridgeTest, ARequestWithAStaleKeyOrWithoutOriginRunsNothing)
{
    open_page("main", "https://kestrafelapp.com/app");
    auto stale = run(
        "main", raw_fetch("{ method: 'POST', body: '{}', headers: " + headers_with("HelloWorldHelloWorld") + " }"));
    // A key that is not the generated one gets 403 with an empty body.
    EXPECT_EQ(stale, nlohmann::json({ { "status", 403 }, { "text", "" }, { "reply", nullptr } }));
    auto empty_key = run("main", raw_fetch("{ method: 'POST', body: '{}', headers: " + headers_with("") + " }"));
    EXPECT_EQ(empty_key["status"], 403);

    // Without CORS the engine sends no Origin; the page cannot read the answer.
    auto no_cors = run("main",
        "const response = await fetch('ipc://localhost/show_main', { method: 'POST', mode: "
        "'no-cors', body: '{}', headers: { 'Content-Type': 'text/plain' } }); return "
        "response.type;");
    // An opaque response hides status and body from the page.
    EXPECT_EQ(no_cors, "opaque");
    // The bridge's own calls still work, so the refusals above were decided, not lost.
    auto after = run("main", "return await settle(bridge.invoke('show_quick', { n: 1 }));");
    EXPECT_EQ(after, nlohmann::json({ { "ok", { { "n", 1 } } } }));
    // Neither refused request reached the handler; the later call used show_quick.
    EXPECT_EQ(recorder().count("show_main"), 0u);
}

TEST_F(BridgeTest, BlobBodiesAreRefusedWithoutHarm)
{
    open_page("main", "https://kestrafelapp.com/app");
    auto& key = fixture().key;
    struct Case {
        const char* name;
        std::string body;
        std::string key;
        int status;
        const char* text;
    };
    // A wrong key gets 403 even with a Blob body; with the right key, Blob, File and FormData
    // bodies get 500 because the scheme cannot read them.
    const Case cases[] = {
        { "Blob without the key", "new Blob(['{}'])", "HelloWorldHelloWorld", 403, "" },
        { "Blob with the key", "new Blob(['{}'], { type: 'application/json' })", key, 500,
            "the request body cannot be read" },
        { "File with the key", "new File(['{}'], 'a.json')", key, 500, "the request body cannot be read" },
        { "FormData with a Blob",
            "(() => { const form = new FormData(); form.append('f', new Blob(['x'])); return form; })()", key, 500,
            "the request body cannot be read" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result
            = run("main", raw_fetch("{ method: 'POST', body: " + c.body + ", headers: " + headers_with(c.key) + " }"));
        EXPECT_EQ(result["status"], c.status);
        EXPECT_EQ(result["text"], c.text);
    }
    EXPECT_EQ(recorder().count("show_main"), 0u);
    // A normal call after the refusals still works, so the refused bodies left the bridge working.
    auto after = run("main", "return await settle(bridge.invoke('show_main', { still: 'alive' }));");
    EXPECT_EQ(after, nlohmann::json({ { "ok", { { "still", "alive" } } } }));
}

// A web view of the application's engine that is none of its windows (as the
// pop-ups that pages open are) has no bridge, and the scheme does not serve it.
TEST_F(BridgeTest, AWebViewThatIsNotAWindowIsRefused)
{
    // The view shares the application's web context but is not made through WindowBuilder, so it
    // is none of the application's windows.
    auto* context = fixture().app->impl()->web_context.get();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    auto* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(view));
    gtk_widget_show_all(toplevel);
    wait_for_load(view, [&] {
        webkit_web_view_load_html(view, "<!doctype html><title>pop-up</title>", "https://kestrafelapp.com/app");
    });
    auto result = run_in(view,
        "const r = await fetch('ipc://localhost/show_main', { method: 'POST', body: '{}', "
        "headers: "
            + headers_with(fixture().key)
            + " }); return { bridge: typeof window.__KESTRAFEL__, status: r.status, text: await "
              "r.text() };");
    // The extra view and its top-level window are destroyed before the checks run.
    gtk_widget_destroy(toplevel);
    // The page has no bridge object, and the scheme answers 500 with its own text instead of
    // running show_main.
    EXPECT_EQ(result,
        nlohmann::json(
            { { "bridge", "undefined" }, { "status", 500 }, { "text", "failed to acquire webview reference" } }));
    EXPECT_EQ(recorder().count("show_main"), 0u);
}

// --- arguments and answers ---

TEST_F(BridgeTest, ArgumentsTravelAsJsonOrRawBytes)
{
    open_page("main", "https://kestrafelapp.com/app");
    // Inside an object, a Map becomes an object, typed arrays and ArrayBuffers become number
    // arrays, and a value with the to-IPC hook becomes whatever the hook returns; a typed array,
    // number array or ArrayBuffer given as the whole argument travels as raw bytes.
    auto result = run("main", R"JS(
        const hooked = { secret: 1, __KESTRAFEL_TO_IPC__() { return { replaced: true }; } };
        const json = await bridge.invoke('show_main', {
            map: new Map([['a', 1], ['b', [2]]]),
            bytes: new Uint8Array([1, 2, 255]),
            buffer: new Uint8Array([7, 8]).buffer,
            hooked,
            nested: [hooked, 'x'],
        });
        const view = new Uint8Array(await bridge.invoke('show_main', new Uint8Array([9, 8, 7]).subarray(1)));
        const array = new Uint8Array(await bridge.invoke('show_main', [1, 2, 258]));
        const buffer = new Uint8Array(await bridge.invoke('show_main', new Uint8Array([5]).buffer));
        const none = await bridge.invoke('show_main');
        return { json, view: Array.from(view), array: Array.from(array), buffer: Array.from(buffer), none };
    )JS");
    EXPECT_EQ(result["json"], nlohmann::json::parse(R"({"map":{"a":1,"b":[2]},"bytes":[1,2,255],"buffer":[7,8],
        "hooked":{"replaced":true},"nested":[{"replaced":true},"x"]})"));
    // A subarray sends only the bytes it views: [9, 8, 7].subarray(1) gives 8, 7.
    EXPECT_EQ(result["view"], nlohmann::json({ 8, 7 }));
    // A number array given as the whole argument travels as bytes, so 258 arrives as 258 mod 256 =
    // 2.
    EXPECT_EQ(result["array"], nlohmann::json({ 1, 2, 2 }));
    EXPECT_EQ(result["buffer"], nlohmann::json({ 5 }));
    // invoke with no arguments sends an empty object.
    EXPECT_EQ(result["none"], nlohmann::json::object());

    std::lock_guard lock(recorder().mutex);
    ASSERT_EQ(recorder().calls.size(), 5u);
    // calls[1] is the subarray call, which the handler received as the byte vector 8, 7.
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(recorder().calls[1].body), (std::vector<std::uint8_t> { 8, 7 }));
}

TEST_F(BridgeTest, CallbacksAreRegisteredRunAndUnregisteredByIdentifier)
{
    open_page("main", "https://kestrafelapp.com/app");
    // once runs only on its first call; many runs until it is unregistered; ids are distinct
    // unsigned 32-bit values; assigning to window.__KESTRAFEL__ leaves the bridge in place.
    auto result = run("main", R"JS(
        const seen = [];
        const once = bridge.transformCallback((value) => seen.push(['once', value]), true);
        const many = bridge.transformCallback((value) => seen.push(['many', value]));
        bridge.runCallback(once, 1);
        bridge.runCallback(once, 2);
        bridge.runCallback(many, 3);
        bridge.runCallback(many, 4);
        bridge.unregisterCallback(many);
        bridge.runCallback(many, 5);
        const replaced = (() => { try { window.__KESTRAFEL__ = null; } catch (e) {} return window.__KESTRAFEL__ === bridge; })();
        return { seen, distinct: once !== many, unsigned: once >>> 0 === once && many >>> 0 === many, replaced };
    )JS");
    EXPECT_EQ(result["seen"], nlohmann::json::parse(R"([["once",1],["many",3],["many",4]])"));
    EXPECT_EQ(result["distinct"], true);
    EXPECT_EQ(result["unsigned"], true);
    EXPECT_EQ(result["replaced"], true);
}

TEST_F(BridgeTest, TheBridgeLivesInTheTopLevelDocumentOnly)
{
    open_page("main", "https://kestrafelapp.com/app");
    // A srcdoc frame has the page's origin, yet it still must not see the bridge.
    auto result = run("main", R"JS(
        const frame = document.createElement('iframe');
        frame.srcdoc = '<p>frame</p>';
        await new Promise((resolve) => { frame.onload = resolve; document.body.appendChild(frame); });
        return { top: typeof window.__KESTRAFEL__, frame: typeof frame.contentWindow.__KESTRAFEL__ };
    )JS");
    EXPECT_EQ(result, nlohmann::json({ { "top", "object" }, { "frame", "undefined" } }));
}

// --- events ---

std::string listen_to(std::initializer_list<std::string_view> events)
{
    // received is kept across calls, so a second listen_to adds to the same list, while stops
    // starts empty each time and keeps each event's unlisten function.
    std::string body = "window.received = window.received || []; window.stops = {};";
    for (auto event : events)
        body += "window.stops[" + js_string(event) + "] = await bridge.event.listen(" + js_string(event)
            + ", (e) => window.received.push(e));";
    return body + "return true;";
}

nlohmann::json received(std::string_view window) { return run(window, "return window.received;"); }

// Waits until the page has received an event named `name`.
bool has_event(std::string_view window, std::string_view name)
{
    // Each poll runs a page function; false when pump_until's deadline passes without the event
    // arriving.
    return pump_until([&] {
        for (auto& event : received(window))
            if (event["event"] == name)
                return true;
        return false;
    });
}

std::vector<std::string> names(const nlohmann::json& events)
{
    std::vector<std::string> all;
    for (auto& event : events)
        all.push_back(event["event"]);
    return all;
}

TEST_F(BridgeTest, EventsReachTheListeningPagesOfTheirTarget)
{
    auto& app = *fixture().app;
    open_page("main", "https://kestrafelapp.com/app");
    open_page("quick", "https://kestrafelapp.com/app/quick");
    // main also listens for from-page, used at the end; quick does not.
    ASSERT_EQ(run("main", listen_to({ "lock-vault", "quick-shown", "barrier", "from-page" })), true);
    ASSERT_EQ(run("quick", listen_to({ "lock-vault", "quick-shown", "barrier" })), true);

    ASSERT_TRUE(app.emit("lock-vault", nullptr));
    ASSERT_TRUE(app.emit_to("quick", "quick-shown", nullptr));
    // barrier goes last to every window: once both pages have it, the earlier events have arrived,
    // so the lists can be compared exactly.
    ASSERT_TRUE(app.emit("barrier", nullptr));
    ASSERT_TRUE(has_event("main", "barrier"));
    ASSERT_TRUE(has_event("quick", "barrier"));
    // quick-shown went only to quick, so main has just the two events sent to all.
    EXPECT_EQ(names(received("main")), (std::vector<std::string> { "lock-vault", "barrier" }));
    EXPECT_EQ(names(received("quick")), (std::vector<std::string> { "lock-vault", "quick-shown", "barrier" }));
    auto first = received("quick")[0];
    EXPECT_EQ(first["payload"], nullptr);
    // Each event carries an unsigned id and the emitted payload, here null.
    EXPECT_TRUE(first["id"].is_number_unsigned());

    // After unlisten the page hears nothing more of that event.
    ASSERT_EQ(run("main", "await window.stops['lock-vault'](); window.received = []; return true;"), true);
    // quick's list is emptied, but its lock-vault listener stays.
    run("quick", "window.received = []; return true;");
    ASSERT_TRUE(app.emit("lock-vault", nullptr));
    ASSERT_TRUE(app.emit("barrier", nullptr));
    ASSERT_TRUE(has_event("main", "barrier"));
    ASSERT_TRUE(has_event("quick", "barrier"));
    EXPECT_EQ(names(received("main")), (std::vector<std::string> { "barrier" }));
    EXPECT_EQ(names(received("quick")), (std::vector<std::string> { "lock-vault", "barrier" }));

    // A page's own event goes to the shell's listeners and to the pages.
    ASSERT_EQ(run("quick", "return await settle(bridge.event.emit('from-page', { n: 1 }));"),
        nlohmann::json({ { "ok", nullptr } }));
    // The page's emit also reaches main's page listener.
    ASSERT_TRUE(has_event("main", "from-page"));
    std::lock_guard lock(recorder().mutex);
    ASSERT_EQ(recorder().native_events.size(), 1u);
    // The shell's listener gets the payload as JSON text.
    EXPECT_EQ(recorder().native_events[0].payload, R"({"n":1})");
}

TEST_F(BridgeTest, ANewDocumentStartsWithoutListeners)
{
    auto& app = *fixture().app;
    open_page("quick", "https://kestrafelapp.com/app/quick");
    ASSERT_EQ(run("quick", listen_to({ "lock-vault" })), true);
    // Reloading the page gives quick a new document; the lock-vault listener of the old one does
    // not carry over.
    open_page("quick", "https://kestrafelapp.com/app/quick");
    ASSERT_EQ(run("quick", listen_to({ "barrier" })), true);
    ASSERT_TRUE(app.emit("lock-vault", nullptr));
    ASSERT_TRUE(app.emit("barrier", nullptr));
    ASSERT_TRUE(has_event("quick", "barrier"));
    EXPECT_EQ(names(received("quick")), (std::vector<std::string> { "barrier" }));
}

TEST_F(BridgeTest, EventCommandsCheckTheirArguments)
{
    open_page("main", "https://kestrafelapp.com/app");
    // Each call breaks one argument rule of the event commands: an invalid event name, a missing
    // event, a missing target, and a byte body where an object is needed.
    auto result = run("main", R"JS(return {
        badName: await settle(bridge.invoke('plugin:event|emit', { event: 'a b' })),
        noEvent: await settle(bridge.invoke('plugin:event|listen', { handler: 1 })),
        noTarget: await settle(bridge.invoke('plugin:event|emit_to', { event: 'x' })),
        bytes: await settle(bridge.invoke('plugin:event|emit', new Uint8Array([1]))),
    };)JS");
    EXPECT_EQ(result["badName"]["error"],
        "invalid args `event` for command `emit`: event names may only contain "
        "letters, digits, '-', '/', ':' and '_'");
    EXPECT_EQ(result["noEvent"]["error"],
        "invalid args `event` for command `listen`: command listen missing required key event");
    EXPECT_EQ(result["noTarget"]["error"],
        "invalid args `target` for command `emit_to`: command emit_to missing required key target");
    EXPECT_EQ(result["bytes"]["error"],
        "invalid args `event` for command `emit`: command emit expected a value for "
        "key event but the IPC call used a bytes payload");
}

// --- load ---

TEST_F(BridgeTest, TenThousandConcurrentCallsEachGetTheirOwnAnswer)
{
    open_page("main", "https://kestrafelapp.com/app");
    // i % 3 picks biometric_status for every third call and show_main for the rest, and i % 2
    // answers odd i from a task and even i at once; each answer echoes its i, so a crossed answer
    // counts as wrong.
    auto result = run("main", R"JS(
        const calls = [];
        for (let i = 0; i < 10000; i++)
            calls.push(bridge.invoke(i % 3 ? 'show_main' : 'biometric_status', { i, mode: i % 2 ? 'task' : 'now' }));
        const answers = await Promise.all(calls);
        let wrong = 0;
        answers.forEach((answer, i) => { if (answer.i !== i) wrong++; });
        return { count: answers.length, wrong };
    )JS",
        120s);
    EXPECT_EQ(result, nlohmann::json({ { "count", 10000 }, { "wrong", 0 } }));
    // Every call reached the handler exactly once across the two commands.
    EXPECT_EQ(recorder().count("show_main") + recorder().count("biometric_status"), 10000u);
}

TEST_F(BridgeTest, APageThatReloadsLosesOnlyItsOwnAnswers)
{
    open_page("main", "https://kestrafelapp.com/app");
    open_page("quick", "https://kestrafelapp.com/app/quick");
    // Each page makes five held calls, so ten responders are waiting before main reloads.
    auto start = "window.answers = []; for (let i = 0; i < 5; i++) bridge.invoke('set_autostart', { mode: 'hold', i "
                 "}).then((a) => window.answers.push(a.i)); return true;";
    ASSERT_EQ(run("main", start), true);
    ASSERT_EQ(run("quick", start), true);
    ASSERT_TRUE(pump_until([&] { return recorder().count("set_autostart") == 10; }));

    // Reloading main while its five calls are held discards the document that was waiting for
    // them.
    open_page("main", "https://kestrafelapp.com/app");
    std::vector<webview::Responder> held;
    {
        std::lock_guard lock(recorder().mutex);
        held = recorder().held;
    }
    // All ten held responders, main's included, are resolved from tasks with i = -1.
    for (auto& responder : held)
        platform::runtime::post([responder] { responder.resolve(nlohmann::json({ { "i", -1 } })); });

    // Only quick's answers land: five entries, each -1.
    ASSERT_TRUE(pump_until([&] { return run("quick", "return window.answers.length;") == 5; }));
    // main's new document never defined answers, so none of the old answers reached it.
    EXPECT_EQ(run("main", "return typeof window.answers;"), "undefined");
    // A new call from the reloaded page still works.
    auto after = run("main", "return await settle(bridge.invoke('show_main', { mode: 'task', n: 2 }));");
    EXPECT_EQ(after["ok"]["n"], 2);
}

// --- the fallback channel ---

TEST_F(BridgeTest, TheScriptMessageChannelCarriesCallsWhenTheSchemeIsBlocked)
{
    // connect-src 'none' blocks the page's fetch to the scheme, so the bridge has to use the
    // script message channel.
    const std::string policy = "<meta http-equiv=Content-Security-Policy content=\"connect-src 'none'\">";
    open_page("main", "https://kestrafelapp.com/app", policy);
    auto result = run("main", R"JS(return {
        json: await settle(bridge.invoke('show_main', { mode: 'task', n: 1 })),
        bytes: Array.from(new Uint8Array((await settle(bridge.invoke('show_main', new Uint8Array([3, 4])))).ok)),
        refused: await settle(bridge.invoke('plugin:window|close')),
        notFound: await settle(bridge.invoke('take_oauth_verifier', { mode: 'decline' })),
    };)JS");
    // The answer echoes the whole body, so mode "task" comes back too.
    EXPECT_EQ(result["json"], nlohmann::json({ { "ok", { { "n", 1 }, { "mode", "task" } } } }));
    EXPECT_EQ(result["bytes"], nlohmann::json({ 3, 4 }));
    EXPECT_EQ(result["refused"], nlohmann::json({ { "error", not_allowed("plugin:window|close") } }));
    EXPECT_EQ(result["notFound"], nlohmann::json({ { "error", "Command take_oauth_verifier not found" } }));

    // Admission goes by the origin of the window's top-level document.
    open_page("main", "https://sub.kestrafelapp.com/app", policy);
    auto refused = run("main", "return await settle(bridge.invoke('show_main'));");
    EXPECT_EQ(refused, nlohmann::json({ { "error", not_allowed("show_main") } }));
    // Two show_main calls ran: the JSON and the byte calls; the subdomain call never reached the
    // handler.
    EXPECT_EQ(recorder().count("show_main"), 2u);
}

// The handler exists only in the bridge's own script world: neither the page's
// scripts nor its frames, of its origin or another, find it to post to.
TEST_F(BridgeTest, TheFallbackHandlerIsOutOfReachOfPageScriptsAndFrames)
{
    open_page("main", "https://kestrafelapp.com/app");
    // The message has the form of a bridge call: a key that is not the generated one, the call as
    // JSON, and the page's origin.
    auto result = run("main", R"JS(
        const message = ['HelloWorldHelloWorld', JSON.stringify({ cmd: 'show_main', callback: 1, error: 2 }),
            location.origin];
        const post = async (where) => {
            try { await where.webkit.messageHandlers.kestrafelIpc.postMessage(message); return 'answered'; }
            catch (error) { return error.name; }
        };
        const frames = [];
        for (const attributes of [{ srcdoc: '<p>same origin</p>' }, { src: 'data:text/html,<p>opaque</p>' },
                 { srcdoc: '<p>sandboxed</p>', sandbox: 'allow-scripts allow-same-origin' }]) {
            const frame = document.createElement('iframe');
            Object.assign(frame, attributes);
            await new Promise((resolve) => { frame.onload = resolve; document.body.appendChild(frame); });
            frames.push(frame);
        }
        return {
            page: [typeof window.webkit, await post(window)],
            frames: await Promise.all(frames.map(async (frame) => {
                try { return [typeof frame.contentWindow.webkit, await post(frame.contentWindow)]; }
                catch (error) { return [error.name]; }
            })),
        };
    )JS");
    // window.webkit is undefined in the page's world, so posting throws TypeError.
    EXPECT_EQ(result["page"], nlohmann::json({ "undefined", "TypeError" }));
    for (auto& frame : result["frames"])
        EXPECT_NE(frame.back(), "answered") << frame;
    EXPECT_EQ(recorder().count("show_main"), 0u);
}

// One admission rule on both channels: the call must come from the window's
// top-level document. A frame of another origin that holds the key is refused
// on the scheme, though its own origin is admitted for the command elsewhere.
TEST_F(BridgeTest, AFrameOfAnotherOriginWithTheKeyIsRefused)
{
    open_page("main", "https://kestrafelapp.com/app");
    // The frame, an own page, gets the key through postMessage and makes the raw request itself,
    // as a document that is not the window's top-level one.
    auto result = run("main",
        R"JS(
        const frame = document.createElement('iframe');
        frame.src = 'kestrafel-app://localhost/frame.html';
        await new Promise((resolve) => { frame.onload = resolve; document.body.appendChild(frame); });
        const answer = new Promise((resolve) => addEventListener('message', (event) => resolve(event.data)));
        frame.contentWindow.postMessage()JS"
            + js_string(fixture().key) + R"JS(, '*');
        return await answer;
    )JS");
    // The refusal comes back with status 200 and the ACL text as a JSON string, hence the added
    // quotes.
    EXPECT_EQ(result, nlohmann::json({ { "status", 200 }, { "text", "\"" + not_allowed("show_main") + "\"" } }));
    EXPECT_EQ(recorder().count("show_main"), 0u);
    // The top-level document itself is admitted.
    EXPECT_EQ(run("main", "return await settle(bridge.invoke('show_main', { n: 1 }));"),
        nlohmann::json({ { "ok", { { "n", 1 } } } }));
}

// A top-level document at a blob: address has the origin of the page that made
// it, and both channels admit it by that origin.
TEST_F(BridgeTest, ABlobDocumentIsAdmittedByItsOriginOnBothChannels)
{
    // The first pass uses the scheme; the second adds a policy that blocks it, so the bridge uses
    // the message channel.
    for (std::string head : { "", "<meta http-equiv=Content-Security-Policy content=\"connect-src 'none'\">" }) {
        SCOPED_TRACE(head);
        open_page("main", "https://kestrafelapp.com/app");
        auto* view = view_of("main");
        // The page navigates itself to a blob: URL it made, so the new top-level document has the
        // page's origin.
        auto script = "location.href = URL.createObjectURL(new Blob([" + js_string("<!doctype html>" + head)
            + "], { type: 'text/html' }));";
        wait_for_load(view, [&] {
            // No callback is given; wait_for_load detects the navigation the script starts.
            webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
        auto result = run("main", "return [location.protocol, await settle(bridge.invoke('show_main', { n: 2 }))];");
        EXPECT_EQ(result, nlohmann::json({ "blob:", { { "ok", { { "n", 2 } } } } }));
    }
    // One show_main per pass, one pass for each channel.
    EXPECT_EQ(recorder().count("show_main"), 2u);
}

} // namespace
