#pragma once

// The page commands' names and the reading of their arguments: the pure half of
// the dispatcher, kept apart from the command bodies.
//
// Arguments are read by key from the call's JSON object, in the order of each
// command's argument list; the first failure ends the call and the body does not
// run. Failures read "invalid args `KEY` for command `COMMAND`: INNER", with INNER
// one of:
//   - "command COMMAND missing required key KEY": a required key is absent, or the
//     arguments are not a JSON object at all;
//   - the JSON reader's type-mismatch message, in nlohmann::json's own wording,
//     "[json.exception.type_error.302] type must be string, but is number" (or
//     "boolean"; and "unsigned integer" for "seconds"); a required key that is null
//     is a type mismatch ("... but is null");
//   - "command COMMAND expected a value for key KEY but the IPC call used a bytes
//     payload": the call carries raw bytes; every key fails, optional ones included.
// An optional key that is absent or null gives no value. Nothing is coerced: a
// string needs a JSON string, a boolean true or false, and "seconds" an integer
// from 0 to 2^64-1 written without sign, fraction or exponent (-1, -0, 2.5, 30.0,
// 3e1 and "30" fail).

#include "platform/base/result.h"
#include "platform/webview/invoke.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace commands {

enum class Command : std::uint8_t {
    ShowMain,
    ShowQuick,
    HideQuick,
    StartOAuth,
    OpenExternal,
    TakeOAuthVerifier,
    CopySecret,
    SetAutostart,
    AutostartEnabled,
    BiometricStatus,
    BiometricAuthenticate,
};

inline constexpr std::size_t COMMAND_COUNT = 11;

// The command of that exact name (byte for byte; nothing is trimmed or
// normalised, letter case counts), or std::nullopt.
std::optional<Command> match_command(std::string_view name);
std::string_view command_name(Command);

enum class Runs : bool {
    AtOnce, // on the main thread, inside handle_command
    Task, // detached on the asynchronous runtime
};
Runs runs(Command);

struct NoArgs {
    bool operator==(const NoArgs&) const = default;
};
struct ShowMainArgs {
    std::optional<std::string> path;
    bool operator==(const ShowMainArgs&) const = default;
};
struct StartOAuthArgs {
    std::string provider;
    std::optional<std::string> redirect;
    bool operator==(const StartOAuthArgs&) const = default;
};
struct OpenExternalArgs {
    std::string url;
    bool operator==(const OpenExternalArgs&) const = default;
};
struct CopySecretArgs {
    std::string text;
    std::uint64_t seconds = 0;
    bool operator==(const CopySecretArgs&) const = default;
};
struct SetAutostartArgs {
    bool enabled = false;
    bool operator==(const SetAutostartArgs&) const = default;
};
struct BiometricAuthenticateArgs {
    std::string reason;
    bool operator==(const BiometricAuthenticateArgs&) const = default;
};

using Arguments = std::variant<NoArgs, ShowMainArgs, StartOAuthArgs, OpenExternalArgs, CopySecretArgs, SetAutostartArgs,
    BiometricAuthenticateArgs>;

// Reads the arguments of one command from a call's body. Commands without
// arguments read nothing and always succeed (also from raw bytes). Any thread.
platform::Result<Arguments> read_arguments(Command, const platform::webview::InvokeBody& body);

} // namespace commands
