#pragma once

// The page command dispatcher and the commands that pages may call.
//
// The command bridge hands every admitted call whose name is not a facility's own
// command to handle_command. It recognises the names below, reads each command's
// arguments by key (command_args.h), runs the command and answers the calling page
// with a JSON value or a failure text through the call's responder, exactly once.
//
//   command                 runs      arguments                              answer
//   show_main               at once   "path": string, optional               null
//   show_quick              at once   none                                   null
//   hide_quick              at once   none                                   null
//   start_oauth             at once   "provider": string,                    null
//                                     "redirect": string, optional
//   open_external           at once   "url": string                          null
//   take_oauth_verifier     at once   none                                   string or null
//   copy_secret             task      "text": string, "seconds": u64         null
//   set_autostart           task      "enabled": boolean                     null
//   autostart_enabled       task      none                                   boolean
//   biometric_status        task      none                                   {"available", "kind"}
//   biometric_authenticate  task      "reason": string                       boolean
//
// "At once" commands run on the main thread inside handle_command and are answered
// before it returns; "task" commands run detached on the asynchronous runtime and
// are answered when they end, so answers of different calls may arrive in any order.

#include "platform/base/result.h"
#include "platform/runtime/runtime.h"
#include "platform/webview/app.h"
#include "platform/webview/invoke.h"
#include "platform/webview/window.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oauth {
struct OAuthState;
}

namespace commands {

// The page-command handler. Main thread. True when it took the call (the call is
// then answered, at once or when its task ends); false, without reading or
// answering anything, when the name is not one of the commands above (matched byte
// for byte: no trimming, letter case counts).
bool handle_command(platform::webview::Invoke& call);

// --- Window commands (main thread) ---

// Shows, un-minimises and focuses the main window; routes it to web_origin + path
// first when a usable path is given.
void show_main(const platform::webview::App& app, std::optional<std::string> path);
void show_quick(const platform::webview::App& app);
void hide_quick(const platform::webview::App& app);

// Opens an http, https or mailto URL with the system's default handler. The text
// must parse as an absolute URL (else the parser's message); any other scheme fails
// with "unsupported scheme". The opener receives the URL's normalised
// serialisation, never the text as sent. Blocks while the opener hands it over.
platform::Result<void> open_external(const platform::webview::App& app, std::string_view url);

// --- Browser sign-in (oauth.cpp; main thread) ---

// Makes a fresh verifier, builds the start URL for the provider ("google" or
// "apple"), keeps the verifier pending (replacing an earlier one) and hands the URL
// to the opener. Failures: "unknown provider" or the URL parser's text (nothing is
// stored); the opener's text (the verifier stays pending).
platform::Result<void> start_oauth(const platform::webview::App& app, oauth::OAuthState& state,
    std::string_view provider, std::optional<std::string_view> redirect);

// Takes the pending verifier out; none is pending afterwards.
std::optional<std::string> take_oauth_verifier(oauth::OAuthState& state);

// --- Native services (their own modules; asynchronous runtime) ---

// The answer of biometric_status: the JSON object {"available": .., "kind": ..}, in
// that order.
struct BiometricStatus {
    bool available = false;
    std::string kind = "none";
};
nlohmann::json to_json(const BiometricStatus& status);

platform::runtime::Task<platform::Result<void>> copy_secret(
    platform::webview::App app, std::string text, std::uint64_t seconds);
platform::runtime::Task<platform::Result<void>> set_autostart(platform::webview::App app, bool enabled);
platform::runtime::Task<bool> autostart_enabled(platform::webview::App app);
platform::runtime::Task<BiometricStatus> biometric_status(platform::webview::App app);
platform::runtime::Task<bool> biometric_authenticate(platform::webview::App app, std::string reason);
// The window that owns the authentication prompt. A function of the shell, not a
// page command.
std::optional<platform::webview::Window> prompt_owner(platform::webview::App app);

} // namespace commands
