// URL parsing speed: URLs per second over the inputs of the web-platform-tests
// urltestdata that parse (with their bases), plus the shell's hot paths (its own
// URLs, the access table's URL Pattern test, a window-label glob).

#include "platform/url/glob.h"
#include "platform/url/pattern/url_pattern.h"
#include "platform/url/url.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

using platform::url::URL;

namespace {

struct Case {
    std::string input;
    std::optional<std::string> base_text;
    std::optional<URL> base;
};

// The cases of urltestdata.json that parse, each with its base (as text and parsed).
const std::vector<Case>& cases()
{
    static const std::vector<Case> loaded = [] {
        std::vector<Case> result;
        std::ifstream file(std::string(KESTRAFEL_TEST_DATA_DIR) + "/wpt/urltestdata.json");
        auto data = nlohmann::json::parse(file, nullptr, false);
        for (const auto& test : data) {
            if (!test.is_object() || test.value("failure", false))
                continue;
            Case c { test["input"].get<std::string>(), std::nullopt, std::nullopt };
            if (!test["base"].is_null()) {
                c.base_text = test["base"].get<std::string>();
                auto base = URL::parse(*c.base_text);
                if (!base)
                    continue;
                c.base = std::move(*base);
            }
            if (!URL::parse(c.input, c.base ? &*c.base : nullptr))
                continue;
            result.push_back(std::move(c));
        }
        return result;
    }();
    return loaded;
}

// Parse each input against its already parsed base.
void BM_ParseUrltestdata(benchmark::State& state)
{
    const auto& all = cases();
    for (auto _ : state) {
        for (const auto& c : all) {
            auto url = URL::parse(c.input, c.base ? &*c.base : nullptr);
            benchmark::DoNotOptimize(url);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_ParseUrltestdata);

// As a JavaScript `new URL(input, base)` does: the base text is parsed each time too.
void BM_ParseUrltestdataWithBaseText(benchmark::State& state)
{
    const auto& all = cases();
    for (auto _ : state) {
        for (const auto& c : all) {
            if (c.base_text) {
                auto base = URL::parse(*c.base_text);
                auto url = URL::parse(c.input, &*base);
                benchmark::DoNotOptimize(url);
            } else {
                auto url = URL::parse(c.input);
                benchmark::DoNotOptimize(url);
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_ParseUrltestdataWithBaseText);

// The URLs the shell parses most: navigations within its own origin.
void BM_ParseShellUrls(benchmark::State& state)
{
    const std::vector<std::string> inputs { "https://kestrafelapp.com/",
        "https://kestrafelapp.com/vault/items/42?tab=2",
        "https://app.kestrafelapp.com/api/auth/desktop/start?provider=apple&challenge=Ab-_c#x",
        "kestrafel://auth?code=abc123", "http://localhost:1420/index.html", "mailto:someone@example.com" };
    for (auto _ : state) {
        for (const auto& input : inputs) {
            auto url = URL::parse(input);
            benchmark::DoNotOptimize(url);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
}
BENCHMARK(BM_ParseShellUrls);

// The command-access check: a compiled pattern tested against a page's URL.
void BM_PatternTest(benchmark::State& state)
{
    auto init = platform::url::pattern::URLPattern::parse_constructor_string("https://kestrafelapp.com/*").value();
    platform::url::pattern::wildcard_unset_components(init);
    auto pattern = platform::url::pattern::URLPattern::compile(init).value();
    auto url = URL::parse("https://kestrafelapp.com/vault/items/42?tab=2#top").value();
    for (auto _ : state)
        benchmark::DoNotOptimize(pattern.test(url));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PatternTest);

void BM_GlobMatch(benchmark::State& state)
{
    auto glob = platform::url::Glob::compile("quick*").value();
    for (auto _ : state)
        benchmark::DoNotOptimize(glob.matches("quick-entry"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlobMatch);

} // namespace

BENCHMARK_MAIN();
