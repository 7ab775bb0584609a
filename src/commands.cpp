#include "commands.h"

#include "command_args.h"
#include "oauth.h"
#include "platform/facilities/opener/opener.h"
#include "platform/url/url.h"
#include "windows.h"

#include <utility>

namespace commands {

namespace {

using platform::Error;
using platform::Result;
using platform::runtime::Task;
using platform::webview::App;
using platform::webview::Invoke;
using platform::webview::Responder;

void answer(const Responder& responder, const Result<void>& result)
{
    if (result)
        responder.resolve(nlohmann::json(nullptr));
    else
        responder.reject(result.error().message());
}

// The commands that run at once, on the main thread. Answers before it returns.
void run_at_once(Command command, const Invoke& call)
{
    auto arguments = read_arguments(command, call.body);
    if (!arguments) {
        call.responder.reject(arguments.error().message());
        return;
    }
    auto app = call.window.app();
    switch (command) {
    case Command::ShowMain:
        show_main(app, std::get<ShowMainArgs>(*arguments).path);
        return answer(call.responder, {});
    case Command::ShowQuick:
        show_quick(app);
        return answer(call.responder, {});
    case Command::HideQuick:
        hide_quick(app);
        return answer(call.responder, {});
    case Command::OpenExternal:
        return answer(call.responder, open_external(app, std::get<OpenExternalArgs>(*arguments).url));
    case Command::StartOAuth:
    case Command::TakeOAuthVerifier: {
        // Put in the state store at start-up, before any page can call.
        auto state = app.state<oauth::OAuthState>();
        if (!state)
            return call.responder.reject(std::string("the sign-in state is not available"));
        if (command == Command::TakeOAuthVerifier) {
            auto verifier = take_oauth_verifier(*state);
            return call.responder.resolve(verifier ? nlohmann::json(std::move(*verifier)) : nlohmann::json(nullptr));
        }
        auto& args = std::get<StartOAuthArgs>(*arguments);
        return answer(call.responder,
            start_oauth(app, *state, args.provider,
                args.redirect ? std::optional<std::string_view>(*args.redirect) : std::nullopt));
    }
    default:
        // Not reached: the caller sends task commands to spawn_task.
        return call.responder.reject(
            std::string("command ") + std::string(command_name(command)) + " does not run on the main thread");
    }
}

// The body of a task command, after its arguments are read: sends the answer.
Task<void> run_task(Command command, App app, Arguments arguments, Responder responder)
{
    switch (command) {
    case Command::CopySecret: {
        auto& args = std::get<CopySecretArgs>(arguments);
        answer(responder, co_await copy_secret(app, std::move(args.text), args.seconds));
        break;
    }
    case Command::SetAutostart:
        answer(responder, co_await set_autostart(app, std::get<SetAutostartArgs>(arguments).enabled));
        break;
    case Command::AutostartEnabled:
        responder.resolve(nlohmann::json(co_await autostart_enabled(app)));
        break;
    case Command::BiometricStatus:
        responder.resolve(to_json(co_await biometric_status(app)));
        break;
    case Command::BiometricAuthenticate: {
        auto& args = std::get<BiometricAuthenticateArgs>(arguments);
        responder.resolve(nlohmann::json(co_await biometric_authenticate(app, std::move(args.reason))));
        break;
    }
    default:
        responder.reject(std::string("command ") + std::string(command_name(command)) + " is not a task");
        break;
    }
}

// Starts a task command detached on the runtime: it reads the arguments, runs the
// body and answers when the body ends. Nothing keeps or cancels it.
// The arguments move to the task: a call's body can be large, and copying it
// would hold the main thread.
void spawn_task(Command command, Invoke& call)
{
    platform::runtime::spawn(
        [command, window = call.window, body = std::move(call.body), responder = call.responder]() -> Task<void> {
            auto arguments = read_arguments(command, body);
            if (!arguments) {
                responder.reject(arguments.error().message());
                co_return;
            }
            co_await run_task(command, window.app(), std::move(*arguments), responder);
        });
}

} // namespace

bool handle_command(Invoke& call)
{
    auto command = match_command(call.command);
    if (!command)
        return false;
    if (runs(*command) == Runs::AtOnce)
        run_at_once(*command, call);
    else
        spawn_task(*command, call);
    return true;
}

void show_main(const App& app, std::optional<std::string> path)
{
    windows::show_main(app, path ? std::optional<std::string_view>(*path) : std::nullopt);
}

void show_quick(const App& app) { windows::show_quick(app); }

void hide_quick(const App& app) { windows::hide_quick(app); }

Result<void> open_external(const App&, std::string_view text)
{
    auto url = platform::url::URL::parse(text);
    if (!url)
        return std::move(url).error();
    // Only the web and e-mail are handed to the system; a page must not reach file:,
    // custom schemes of other programs or anything else through this command.
    auto scheme = url->scheme();
    if (scheme != "http" && scheme != "https" && scheme != "mailto")
        return Error("unsupported scheme");
    // The normalised serialisation, never the text the page sent.
    return platform::facilities::opener::open_url(url->href());
}

nlohmann::json to_json(const BiometricStatus& status)
{
    // nlohmann::json keeps object keys sorted, which puts "available" before "kind".
    return nlohmann::json { { "available", status.available }, { "kind", status.kind } };
}

} // namespace commands
