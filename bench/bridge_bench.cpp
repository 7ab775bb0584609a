// Round trips through the page command bridge on real WebKit, side by side with
// the engine's floors, in one process: sequential calls of a command that
// answers at once, each awaited before the next, in alternating batches.
//   BridgeVsRawScheme     window.__KESTRAFEL__.invoke through the "ipc" scheme,
//                         against a fetch POST to a custom scheme answered at once
//   FallbackVsRawMessage  invoke through the script message channel, against a
//                         script message answered at once
// Counters: bridge_us and floor_us (medians per call) and their ratio.
// Runs under X: tests/run-under-x.sh <build>/bench/bridge_bench

#include "manifest/access_table.h"
#include "platform/bridge/authority.h"
#include "platform/bridge/bridge.h"
#include "platform/webview/window_builder.h"
#include "platform/webview/window_impl.h"

#include <benchmark/benchmark.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <libsoup/soup.h>
#include <string>
#include <vector>

namespace {

namespace webview = platform::webview;

gboolean on_tick(gpointer) noexcept { return G_SOURCE_CONTINUE; }

// Turns the main loop, waiting in it (not sleeping beside it), so that the
// shell's side answers as soon as a request arrives.
bool pump_until(const std::function<bool()>& condition, std::chrono::seconds deadline = std::chrono::seconds(60))
{
    auto end = std::chrono::steady_clock::now() + deadline;
    // Wakes the loop now and then to look at the deadline.
    auto tick = g_timeout_add(100, on_tick, nullptr);
    bool met = true;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            met = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return met;
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "bridge_bench: %s\n", what.c_str());
    std::abort();
}

// The floor: a custom scheme that answers every request at once, as the bridge
// answers a call, with the same headers.
void on_floor_request(WebKitURISchemeRequest* request, gpointer) noexcept
{
    static const char body[] = "null";
    auto* stream = g_memory_input_stream_new_from_data(body, 4, nullptr);
    auto* response = webkit_uri_scheme_response_new(stream, 4);
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "application/json");
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

gboolean on_floor_message(
    WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) noexcept
{
    auto* answer = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept
{
    if (event == WEBKIT_LOAD_FINISHED)
        *static_cast<bool*>(data) = true;
}

struct Page {
    WebKitWebView* view = nullptr;

    void load(const std::string& head)
    {
        bool finished = false;
        auto id = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &finished);
        std::string html = "<!doctype html><meta charset=utf-8>" + head + "<title>bench</title>";
        webkit_web_view_load_html(view, html.c_str(), "https://kestrafelapp.com/app");
        bool loaded = pump_until([&] { return finished; });
        g_signal_handler_disconnect(view, id);
        if (!loaded)
            fail("the page did not load");
    }
};

struct Bench {
    std::optional<webview::App> app;
    Page scheme_page;
    Page fallback_page;
};

void build(Bench* b)
{
    auto table = manifest::build_access_table();
    if (!table)
        fail(table.error().message());
    webview::Context context;
    context.authority
        = std::make_shared<platform::bridge::Authority>(std::move(*table), platform::bridge::PermissionCatalogues {});
    webview::AppBuilder builder;
    builder.internal_facility(std::make_shared<platform::bridge::Bridge>());
    // A command that does nothing and answers null at once.
    builder.command_handler([](webview::Invoke& invoke) {
        invoke.responder.resolve(nlohmann::json(nullptr));
        return true;
    });
    auto app = builder.build(std::move(context));
    if (!app)
        fail(app.error().message());
    b->app.emplace(std::move(*app));
    auto* context_object = b->app->impl()->web_context.get();
    webkit_web_context_register_uri_scheme(context_object, "floor", on_floor_request, nullptr, nullptr);
    auto* security = webkit_web_context_get_security_manager(context_object);
    webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");

    Page* pages[] = { &b->scheme_page, &b->fallback_page };
    const char* labels[] = { "main", "quick" };
    for (int i = 0; i < 2; ++i) {
        auto blank = platform::url::URL::parse("about:blank");
        auto window = webview::WindowBuilder(*b->app, labels[i], *blank).inner_size(400, 300).build();
        if (!window)
            fail(window.error().message());
        pages[i]->view = window->impl()->webview.get();
        auto* content = webkit_web_view_get_user_content_manager(pages[i]->view);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
        g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_floor_message), nullptr);
        pump_until([&] { return !webkit_web_view_is_loading(pages[i]->view); });
    }
    b->scheme_page.load("");
    // A content security policy without ipc: sends every call through the
    // script message channel.
    b->fallback_page.load("<meta http-equiv=Content-Security-Policy content=\"connect-src 'none'\">");
}

Bench& bench()
{
    // Lives until the process ends, like the application it holds.
    static Bench instance;
    static bool built = (build(&instance), true);
    (void)built;
    return instance;
}

void on_function_done(GObject* source, GAsyncResult* result, gpointer data) noexcept
{
    platform::GErrorOut error;
    auto value = platform::GObjectPtr<JSCValue>::adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    auto* outcome = static_cast<std::string*>(data);
    *outcome = error ? std::string("error: ") + error.message() : "done";
}

// Runs `count` sequential awaits of `call` in the page; returns the time per call
// in microseconds.
double run_batch(WebKitWebView* view, const std::string& call, int count)
{
    std::string body = "for (let i = 0; i < " + std::to_string(count) + "; i++) await " + call + ";";
    std::string outcome;
    auto start = std::chrono::steady_clock::now();
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr, on_function_done, &outcome);
    if (!pump_until([&] { return !outcome.empty(); }) || outcome != "done")
        fail("the batch failed: " + outcome);
    std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / count;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Alternates batches of the bridge's call and of its floor, so that both see
// the same machine; reports the medians per call and their ratio. The time
// Google Benchmark reports is the bridge's.
void compare(benchmark::State& state, WebKitWebView* view, const std::string& call, const std::string& floor)
{
    constexpr int batch = 100;
    run_batch(view, call, batch);
    run_batch(view, floor, batch);
    std::vector<double> calls;
    std::vector<double> floors;
    bool call_first = true;
    for (auto _ : state) {
        // Which goes first changes every round: neither always runs right after
        // the loop was idle.
        double floor_time = call_first ? 0 : run_batch(view, floor, batch);
        double call_time = run_batch(view, call, batch);
        if (call_first)
            floor_time = run_batch(view, floor, batch);
        call_first = !call_first;
        calls.push_back(call_time);
        floors.push_back(floor_time);
        state.SetIterationTime(call_time / 1e6);
    }
    double call_median = median(calls);
    double floor_median = median(floors);
    state.counters["bridge_us"] = call_median;
    state.counters["floor_us"] = floor_median;
    state.counters["ratio"] = call_median / floor_median;
}

const std::string bridge_call = "window.__KESTRAFEL__.invoke('show_quick')";

void BridgeVsRawScheme(benchmark::State& state)
{
    compare(state, bench().scheme_page.view, bridge_call,
        "fetch('floor://localhost/show_quick', { method: 'POST', body: '{}', headers: { 'Content-Type': "
        "'application/json' } }).then((r) => r.json())");
}

void FallbackVsRawMessage(benchmark::State& state)
{
    compare(state, bench().fallback_page.view, bridge_call, "window.webkit.messageHandlers.floor.postMessage('{}')");
}

BENCHMARK(BridgeVsRawScheme)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(60);
BENCHMARK(FallbackVsRawMessage)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(60);

} // namespace
