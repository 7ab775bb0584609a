#include "command_args.h"

#include <array>
#include <utility>

namespace commands {

namespace {

using platform::Error;
using platform::Result;
using platform::webview::InvokeBody;

struct CommandInfo {
    std::string_view name;
    Runs runs;
};

// Indexed by Command.
constexpr std::array<CommandInfo, COMMAND_COUNT> COMMANDS { {
    { "show_main", Runs::AtOnce },
    { "show_quick", Runs::AtOnce },
    { "hide_quick", Runs::AtOnce },
    { "start_oauth", Runs::AtOnce },
    { "open_external", Runs::AtOnce },
    { "take_oauth_verifier", Runs::AtOnce },
    { "copy_secret", Runs::Task },
    { "set_autostart", Runs::Task },
    { "autostart_enabled", Runs::Task },
    { "biometric_status", Runs::Task },
    { "biometric_authenticate", Runs::Task },
} };

std::optional<Command> either(std::string_view name, Command a)
{
    if (name == command_name(a))
        return a;
    return std::nullopt;
}

std::optional<Command> either(std::string_view name, Command a, Command b)
{
    if (name == command_name(a))
        return a;
    if (name == command_name(b))
        return b;
    return std::nullopt;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner)
{
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(inner);
    return text;
}

std::string missing_key(std::string_view command, std::string_view key)
{
    std::string text = "command ";
    text.append(command).append(" missing required key ").append(key);
    return text;
}

std::string bytes_payload(std::string_view command, std::string_view key)
{
    std::string text = "command ";
    text.append(command)
        .append(" expected a value for key ")
        .append(key)
        .append(" but the IPC call used a bytes payload");
    return text;
}

// nlohmann::json's own message for a value of the wrong type (what get<T>() throws
// as type_error 302), so that every mismatch reads the same way.
std::string type_mismatch(std::string_view expected, const nlohmann::json& value)
{
    std::string text = "[json.exception.type_error.302] type must be ";
    text.append(expected).append(", but is ").append(value.type_name());
    return text;
}

// Reads the arguments of one command, key by key.
class Reader {
public:
    Reader(Command command, const InvokeBody& body)
        : m_command(command_name(command))
        , m_body(body)
    {
    }

    Result<std::string> required_string(std::string_view key) const
    {
        auto value = lookup(key);
        if (!value)
            return std::move(value).error();
        if (!*value)
            return Error(invalid_args(key, m_command, missing_key(m_command, key)));
        if (!(*value)->is_string())
            return Error(invalid_args(key, m_command, type_mismatch("string", **value)));
        return (*value)->get<std::string>();
    }

    Result<std::optional<std::string>> optional_string(std::string_view key) const
    {
        auto value = lookup(key);
        if (!value)
            return std::move(value).error();
        if (!*value || (*value)->is_null())
            return std::optional<std::string>();
        if (!(*value)->is_string())
            return Error(invalid_args(key, m_command, type_mismatch("string", **value)));
        return std::optional<std::string>((*value)->get<std::string>());
    }

    Result<bool> required_bool(std::string_view key) const
    {
        auto value = lookup(key);
        if (!value)
            return std::move(value).error();
        if (!*value)
            return Error(invalid_args(key, m_command, missing_key(m_command, key)));
        if (!(*value)->is_boolean())
            return Error(invalid_args(key, m_command, type_mismatch("boolean", **value)));
        return (*value)->get<bool>();
    }

    // An integer from 0 to 2^64-1. The JSON reader keeps integers written without
    // fraction or exponent as integers (unsigned when not negative) and everything
    // else as floating point, so the type alone tells 30 from 30.0 and 3e1; an
    // integer too large for 64 bits is read as floating point and fails too.
    Result<std::uint64_t> required_u64(std::string_view key) const
    {
        auto value = lookup(key);
        if (!value)
            return std::move(value).error();
        if (!*value)
            return Error(invalid_args(key, m_command, missing_key(m_command, key)));
        auto& v = **value;
        if (v.is_number_unsigned())
            return v.get<std::uint64_t>();
        // A value built in code rather than parsed may hold a positive integer as
        // signed. The reader keeps every integer written without a minus sign as
        // unsigned, so a signed zero was written "-0": negative, refused.
        if (v.is_number_integer() && v.get<std::int64_t>() > 0)
            return static_cast<std::uint64_t>(v.get<std::int64_t>());
        return Error(invalid_args(key, m_command, type_mismatch("unsigned integer", v)));
    }

private:
    // The value under the key; nullptr when it is absent or the arguments are not a
    // JSON object. Raw bytes fail at every key.
    Result<const nlohmann::json*> lookup(std::string_view key) const
    {
        auto* json = std::get_if<nlohmann::json>(&m_body);
        if (!json)
            return Error(invalid_args(key, m_command, bytes_payload(m_command, key)));
        if (!json->is_object())
            return static_cast<const nlohmann::json*>(nullptr);
        auto it = json->find(key);
        if (it == json->end())
            return static_cast<const nlohmann::json*>(nullptr);
        return &*it;
    }

    std::string_view m_command;
    const InvokeBody& m_body;
};

} // namespace

std::string_view command_name(Command command) { return COMMANDS[static_cast<std::size_t>(command)].name; }

Runs runs(Command command) { return COMMANDS[static_cast<std::size_t>(command)].runs; }

std::optional<Command> match_command(std::string_view name)
{
    // The length picks the one or two names it can be; the full comparison decides.
    switch (name.size()) {
    case 9:
        return either(name, Command::ShowMain);
    case 10:
        return either(name, Command::ShowQuick, Command::HideQuick);
    case 11:
        return either(name, Command::StartOAuth, Command::CopySecret);
    case 13:
        return either(name, Command::OpenExternal, Command::SetAutostart);
    case 16:
        return either(name, Command::BiometricStatus);
    case 17:
        return either(name, Command::AutostartEnabled);
    case 19:
        return either(name, Command::TakeOAuthVerifier);
    case 22:
        return either(name, Command::BiometricAuthenticate);
    default:
        return std::nullopt;
    }
}

Result<Arguments> read_arguments(Command command, const InvokeBody& body)
{
    Reader reader(command, body);
    switch (command) {
    case Command::ShowQuick:
    case Command::HideQuick:
    case Command::TakeOAuthVerifier:
    case Command::AutostartEnabled:
    case Command::BiometricStatus:
        return Arguments(NoArgs {});
    case Command::ShowMain: {
        auto path = reader.optional_string("path");
        if (!path)
            return std::move(path).error();
        return Arguments(ShowMainArgs { std::move(*path) });
    }
    case Command::StartOAuth: {
        auto provider = reader.required_string("provider");
        if (!provider)
            return std::move(provider).error();
        auto redirect = reader.optional_string("redirect");
        if (!redirect)
            return std::move(redirect).error();
        return Arguments(StartOAuthArgs { std::move(*provider), std::move(*redirect) });
    }
    case Command::OpenExternal: {
        auto url = reader.required_string("url");
        if (!url)
            return std::move(url).error();
        return Arguments(OpenExternalArgs { std::move(*url) });
    }
    case Command::CopySecret: {
        auto text = reader.required_string("text");
        if (!text)
            return std::move(text).error();
        auto seconds = reader.required_u64("seconds");
        if (!seconds)
            return std::move(seconds).error();
        return Arguments(CopySecretArgs { std::move(*text), *seconds });
    }
    case Command::SetAutostart: {
        auto enabled = reader.required_bool("enabled");
        if (!enabled)
            return std::move(enabled).error();
        return Arguments(SetAutostartArgs { *enabled });
    }
    case Command::BiometricAuthenticate: {
        auto reason = reader.required_string("reason");
        if (!reason)
            return std::move(reason).error();
        return Arguments(BiometricAuthenticateArgs { std::move(*reason) });
    }
    }
    return Arguments(NoArgs {});
}

} // namespace commands
