#include "updater.h"

#include "i18n.h"
#include "platform/facilities/dialog/dialog.h"

#include <coroutine>
#include <cstdio>
#include <memory>
#include <string>

namespace updater {

namespace runtime = platform::runtime;
using platform::Result;
using platform::facilities::updater::Checker;

namespace {

// Suspends for good: after asking for a restart the task waits for the process to
// be replaced.
struct Forever {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept { }
    void await_resume() const noexcept { }
};

} // namespace

void spawn_loop(std::function<runtime::Task<Result<void>>()> cycle, runtime::Duration interval)
{
    runtime::spawn([cycle = std::move(cycle), interval]() -> runtime::Task<void> {
        while (true) {
            auto result = co_await cycle();
            if (!result) {
                std::string line = "updater: " + result.error().message() + "\n";
                std::fwrite(line.data(), 1, line.size(), stderr);
                std::fflush(stderr);
            }
            co_await runtime::sleep_for(interval);
        }
    });
}

void spawn(platform::webview::App app)
{
    spawn_loop([app] { return check(app); }, UPDATE_INTERVAL);
}

runtime::Task<Result<void>> check(CycleParts parts)
{
    auto checker = parts.checker();
    if (!checker)
        co_return checker.error();

    // HTTP, which may take minutes: on the pool for blocking work, not on an async worker.
    auto update = co_await runtime::spawn_blocking([&] { return checker->check(); });
    if (!update)
        co_return update.error();
    if (!*update)
        co_return Result<void>();

    // The texts in the language of this moment.
    auto title = i18n::t("update_title");
    auto body = i18n::t("update_body");
    auto ok = i18n::t("update_ok");
    auto later = i18n::t("later");
    bool accepted = co_await runtime::spawn_blocking([&] { return parts.ask(title, body, ok, later); });
    if (!accepted)
        co_return Result<void>();

    auto package = co_await runtime::spawn_blocking([&] { return checker->download_and_verify(**update); });
    if (!package)
        co_return package.error();
    auto installed = co_await runtime::spawn_blocking([&] { return checker->install(*package); });
    if (!installed)
        co_return installed.error();

    co_await parts.restart();
    co_return Result<void>();
}

runtime::Task<void> restart(platform::webview::App app)
{
    // The event loop ends the application with a restart; this task waits for the
    // process to be replaced. The step tells that the loop took the request: a loop
    // that has closed drops it unrun, and the application then restarts from here,
    // since the new bundle is already in place.
    auto [sender, taken] = runtime::oneshot<bool>();
    (void)app.run_on_main_thread([app, sender = std::make_shared<runtime::OneShot<bool>::Sender>(std::move(sender))] {
        app.restart();
        sender->send(true);
    });
    if (!co_await taken)
        platform::facilities::updater::restart_when_exiting(app);
    co_await Forever {};
}

runtime::Task<Result<void>> check(platform::webview::App app)
{
    CycleParts parts {
        [app] { return platform::facilities::updater::checker(app); },
        [app](std::string_view title, std::string_view text, std::string_view ok, std::string_view cancel) {
            return platform::facilities::dialog::ask(app, title, text, ok, cancel);
        },
        [app] { return restart(app); },
    };
    co_return co_await check(std::move(parts));
}

} // namespace updater
