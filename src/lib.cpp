// Start-up: registers the platform facilities, builds the manifest on a worker
// thread with an 8 MiB stack, builds the application and runs the event loop.
// The set-up step wires the shell's modules once the loop is ready.

#include "lib.h"

#include "commands.h"
#include "manifest/embedded_assets.h"
#include "manifest/manifest.h"
#include "menu.h"
#include "native/macos/system_lock.h"
#include "oauth.h"
#include "platform/bridge/framework.h"
#include "platform/facilities/autostart/autostart.h"
#include "platform/facilities/deep_link/deep_link.h"
#include "platform/facilities/dialog/dialog.h"
#include "platform/facilities/global_shortcut/global_shortcut.h"
#include "platform/facilities/opener/opener.h"
#include "platform/facilities/single_instance/single_instance.h"
#include "platform/facilities/updater/updater.h"
#include "platform/facilities/window_state/window_state.h"
#include "updater.h"
#include "windows.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace kestrafel_desktop_lib {

namespace wv = platform::webview;
namespace facilities = platform::facilities;

namespace {

constexpr std::size_t manifest_stack_size = 8 * 1024 * 1024;
// The exit status when start-up stops: no manifest worker, no manifest, or an
// application that cannot be built.
constexpr int START_UP_FAILED_STATUS = 101;
constexpr std::string_view quick_shortcut = "CmdOrCtrl+Alt+P";

// Runs build_manifest on a thread of its own with an 8 MiB stack and joins it at
// once; the main thread's stack is never used for it.
wv::Context build_manifest_on_worker(std::unique_ptr<wv::Assets> assets)
{
    struct Job {
        std::unique_ptr<wv::Assets> assets;
        std::optional<platform::Result<manifest::ShellManifest>> result;
    } job { std::move(assets), std::nullopt };

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, manifest_stack_size);
    pthread_t thread;
    int error = pthread_create(
        &thread, &attributes,
        [](void* data) noexcept -> void* {
            pthread_setname_np(pthread_self(), "build-manifest");
            auto* job = static_cast<Job*>(data);
            job->result.emplace(manifest::build_manifest(std::move(job->assets)));
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
        std::exit(START_UP_FAILED_STATUS);
    }
    pthread_join(thread, nullptr);
    if (!job.result || !*job.result) {
        std::fprintf(stderr, "failed to create the manifest: %s\n",
                     job.result ? job.result->error().message().c_str() : "no result");
        std::exit(START_UP_FAILED_STATUS);
    }
    return std::move(**job.result);
}

} // namespace

void run()
{
    // The framework's defaults include the command bridge and a default menu.
    auto builder = platform::bridge::default_app_builder();
    // The single-instance guard first: a later instance ends before the others start.
    builder.facility(std::make_shared<facilities::single_instance::SingleInstance>(on_second_instance))
        .facility(std::make_shared<facilities::deep_link::DeepLink>())
        .facility(std::make_shared<facilities::window_state::WindowStateFacility>(
            std::vector<std::string> { "quick" }, facilities::window_state::StateFlags::All))
        .facility(std::make_shared<facilities::opener::Opener>())
        .facility(std::make_shared<facilities::dialog::Dialog>())
        .facility(std::make_shared<facilities::updater::Updater>())
        .facility(std::make_shared<facilities::autostart::Autostart>(facilities::autostart::MacosLauncher::LaunchAgent))
        .facility(std::make_shared<facilities::global_shortcut::GlobalShortcut>(on_hot_key));
    builder.manage(std::make_shared<oauth::OAuthState>());
    builder.command_handler(commands::handle_command).setup(setup);

    auto app = builder.build(build_manifest_on_worker(manifest::embedded_asset_table()));
    if (!app) {
        std::fprintf(stderr, "error while building Kestrafel: %s\n", app.error().message().c_str());
        std::exit(START_UP_FAILED_STATUS);
    }
    app->run(on_run_event);
}

platform::Result<void> setup(wv::App& app)
{
    if (auto result = menu::install(app); !result)
        return result;
    if (auto result = windows::create_main(app); !result)
        return result;
    if (auto result = windows::create_quick(app); !result)
        return result;

    if (auto shortcuts = app.facility<facilities::global_shortcut::GlobalShortcut>()) {
        if (auto result = shortcuts->register_shortcut(quick_shortcut); !result)
            std::fprintf(stderr, "global shortcut %.*s unavailable: %s\n", static_cast<int>(quick_shortcut.size()),
                         quick_shortcut.data(), result.error().message().c_str());
    }
    native::macos::system_lock::watch(app);
    updater::spawn(app);
    app.listen_any(facilities::deep_link::new_url_event,
                   [app](const wv::Event& event) mutable { on_deep_link(app, event); });
    return {};
}

void on_second_instance(wv::App& app, const std::vector<std::string>&, const std::string&)
{
    // Runs on a worker thread; show_main queues its window work to the event loop.
    windows::show_main(app);
}

void on_hot_key(wv::App& app, std::string_view, bool pressed)
{
    if (pressed)
        windows::toggle_quick(app);
}

void on_run_event(wv::App& app, const wv::RunEvent& event)
{
    if (event.kind == wv::RunEventKind::Reopen)
        windows::show_main(app);
}

void on_deep_link(wv::App& app, const wv::Event& event)
{
    auto link = oauth::link_to_act_on(event.payload);
    if (!link)
        return;
    // Only the counts: a link may carry a one-time code, which is never logged.
    if (link->ignored > 0)
        std::fprintf(stderr,
            "deep link: %zu of the %zu links of one delivery ignored; only the last sign-in link counts\n",
            link->ignored, link->ignored + 1);
    oauth::handle_deep_link(app, link->url);
}

} // namespace kestrafel_desktop_lib
