// Admission of a page call: the command name split the bridge makes, then the
// authority's lookup with the shell's own table. Goal: at most 1 µs a call.

#include "manifest/access_table.h"
#include "manifest/catalogues.h"
#include "manifest/settings.h"
#include "platform/bridge/authority.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {

using platform::bridge::Authority;
using platform::bridge::RequestOrigin;

// Builds the authority once, on the first call, from the access table and the catalogues. Later
// calls return the same object, so building the table stays outside every timed loop.
const Authority& authority()
{
    static const Authority built = [] {
        auto table = manifest::build_access_table();
        // A table that fails to build ends the run with its error message.
        if (!table)
            throw std::runtime_error(table.error().message());
        return Authority(std::move(*table), manifest::build_catalogues());
    }();
    return built;
}

RequestOrigin remote(const std::string& url)
{
    // An unparsable URL throws here, before any timing starts.
    auto parsed = platform::url::URL::parse(url);
    if (!parsed)
        throw std::runtime_error(parsed.error().message());
    return RequestOrigin::remote(std::move(*parsed));
}

void admit_and_split(
    benchmark::State& state, const std::string& command, const RequestOrigin& origin, const char* window)
{
    const Authority& gate = authority();
    // Each iteration times both steps of one admission: the command name split, then the
    // authority's check. DoNotOptimize keeps either result from being dropped.
    for (auto _ : state) {
        auto name = platform::bridge::parse_command_name(command);
        benchmark::DoNotOptimize(name);
        // The same window label fills both label arguments.
        auto admitted = gate.admit(command, window, window, origin);
        benchmark::DoNotOptimize(admitted);
    }
}

void BM_AdmitRemoteWebOrigin(benchmark::State& state)
{
    // A web-origin URL with a path, a query and a fragment, on window "main".
    admit_and_split(state, "copy_secret", remote(std::string(manifest::web_origin) + "/app/vault?tab=1#x"), "main");
}
BENCHMARK(BM_AdmitRemoteWebOrigin);

void BM_AdmitRemoteDevOrigin(benchmark::State& state)
{
    admit_and_split(state, "plugin:event|listen", remote(std::string(manifest::dev_origin) + "/app"), "quick");
}
BENCHMARK(BM_AdmitRemoteDevOrigin);

void BM_AdmitLocal(benchmark::State& state) { admit_and_split(state, "show_main", RequestOrigin::local(), "main"); }
BENCHMARK(BM_AdmitLocal);

void BM_RefuseUnknownCommand(benchmark::State& state)
{
    admit_and_split(state, "plugin:window|close", remote(std::string(manifest::web_origin) + "/app"), "main");
}
BENCHMARK(BM_RefuseUnknownCommand);

void BM_RefuseSubdomain(benchmark::State& state)
{
    // Puts an "app." prefix on the web host, so this origin differs from the web origin only by
    // that subdomain.
    admit_and_split(state, "copy_secret", remote("https://app." + std::string(manifest::web_host) + "/"), "main");
}
BENCHMARK(BM_RefuseSubdomain);

} // namespace
