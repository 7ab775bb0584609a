// The bodies of the page commands of the native services: concealed copy, launch
// at login and owner confirmation. All run as tasks on the asynchronous runtime.

#include "commands.h"
#include "native/macos/clipboard.h"
#include "native/mod.h"
#include "platform/facilities/autostart/autostart.h"
#include "platform/local_authentication/context.h"
#include "windows.h"

#include <memory>

namespace commands {

namespace autostart = platform::facilities::autostart;
namespace la = platform::local_authentication;
namespace runtime = platform::runtime;
using platform::Error;
using platform::Result;
using platform::webview::App;
using platform::webview::Window;

namespace {

constexpr const char* channel_closed = "channel closed";
constexpr const char* no_autostart = "the launch-at-login facility is not registered";

} // namespace

runtime::Task<Result<void>> copy_secret(App app, std::string text, std::uint64_t seconds)
{
    auto [sender, receiver] = runtime::oneshot<std::int64_t>();
    // The sender goes with the step: a step dropped unrun closes the channel.
    auto shared_sender = std::make_shared<runtime::OneShot<std::int64_t>::Sender>(std::move(sender));
    auto queued = app.run_on_main_thread([shared_sender, text = std::move(text)] {
        shared_sender->send(native::macos::clipboard::copy_concealed(text));
    });
    shared_sender.reset();
    if (!queued)
        co_return std::move(queued).error();
    auto change_count = co_await receiver;
    if (!change_count)
        co_return Error(channel_closed);
    runtime::spawn(native::macos::clipboard::clear_secret(app, *change_count, seconds));
    co_return Result<void>();
}

runtime::Task<Result<void>> set_autostart(App app, bool enabled)
{
    auto facility = app.facility<autostart::Autostart>();
    if (!facility)
        co_return Error(no_autostart);
    co_return enabled ? facility->enable() : facility->disable();
}

runtime::Task<bool> autostart_enabled(App app)
{
    auto facility = app.facility<autostart::Autostart>();
    if (!facility)
        co_return false;
    co_return facility->is_enabled().value_or(false);
}

runtime::Task<BiometricStatus> biometric_status(App)
{
    // A new context every time: enrolment may change while the shell runs.
    la::Context context;
    if (!context.can_evaluate_policy(la::Policy::DeviceOwnerAuthenticationWithBiometrics))
        co_return BiometricStatus {};
    if (context.biometry_type() == la::BiometryType::TouchID)
        co_return BiometricStatus { true, "touchId" };
    co_return BiometricStatus {};
}

runtime::Task<bool> biometric_authenticate(App app, std::string reason)
{
    // One flag, not a count: of two overlapping prompts the first to end clears it.
    windows::AUTHENTICATING.exchange(true);
    auto confirmed = co_await native::biometric_authenticate(prompt_owner(app), std::move(reason));
    windows::AUTHENTICATING.exchange(false);
    co_return confirmed;
}

std::optional<Window> prompt_owner(App app)
{
    for (auto label : { windows::QUICK_LABEL, windows::MAIN_LABEL }) {
        if (auto window = app.window(label); window && window->is_visible())
            return window;
    }
    return std::nullopt;
}

} // namespace commands
