/*
 * Tests command names, where each command runs, and how read_arguments turns an invoke body,
 * either JSON or raw bytes, into a typed argument value. ALL_COMMANDS fixes an order that the name
 * table of the first test shares index by index, and the coverage test reuses it. argument_cases
 * builds one table of ok and fails cases, checked by a single test; missing, mismatch and
 * raw_bytes spell out the exact error messages expected. Separate tests pin that the first failing
 * key in a command's key order decides the error, and that a signed non-negative integer is
 * accepted where an unsigned one is read.
 */
#include "command_args.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using commands::Arguments;
using commands::Command;
using platform::webview::InvokeBody;

// Order matters: index i here must be the command named by entry i of the expected table below.
constexpr Command ALL_COMMANDS[] = {
    Command::ShowMain,
    Command::ShowQuick,
    Command::HideQuick,
    Command::StartOAuth,
    Command::OpenExternal,
    Command::TakeOAuthVerifier,
    Command::CopySecret,
    Command::SetAutostart,
    Command::AutostartEnabled,
    Command::BiometricStatus,
    Command::BiometricAuthenticate,
};

TEST(CommandNames, EveryNameMatchesItsOwnCommandAndRunsWhereTheTableSays)
{
    const std::vector<std::pair<std::string_view, commands::Runs>> expected {
        { "show_main", commands::Runs::AtOnce },
        { "show_quick", commands::Runs::AtOnce },
        { "hide_quick", commands::Runs::AtOnce },
        { "start_oauth", commands::Runs::AtOnce },
        { "open_external", commands::Runs::AtOnce },
        { "take_oauth_verifier", commands::Runs::AtOnce },
        { "copy_secret", commands::Runs::Task },
        { "set_autostart", commands::Runs::Task },
        { "autostart_enabled", commands::Runs::Task },
        { "biometric_status", commands::Runs::Task },
        { "biometric_authenticate", commands::Runs::Task },
    };
    ASSERT_EQ(std::size(ALL_COMMANDS), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(commands::command_name(ALL_COMMANDS[i]), expected[i].first);
        // Checks the round trip: the name produced for a command must match back to the same
        // command.
        EXPECT_EQ(commands::match_command(expected[i].first), ALL_COMMANDS[i]);
        EXPECT_EQ(commands::runs(ALL_COMMANDS[i]), expected[i].second);
    }
}

TEST(CommandNames, NearMissesAndShellFunctionsAreNotCommands)
{
    using namespace std::string_view_literals;
    // Matching is exact: changed case, surrounding whitespace, a trailing NUL (kept because the sv
    // literal carries its length), a hyphen for an underscore, a truncated or extended name, the
    // empty string and names of other calls all give nullopt.
    for (std::string_view name : { "Show_main"sv, "SHOW_MAIN"sv, "show_main "sv, " show_main"sv, "show_main\n"sv,
             "show_mai"sv, "show-main"sv, "showmain"sv, "copy_secreT"sv, "copy_secret\0"sv, "open_external/"sv,
             "take_oauth_verifier "sv, "biometric_authenticatE"sv, "biometric_authenticate_"sv, "prompt_owner"sv,
             "show_quickx"sv, "hide_quic"sv, "plugin:event|listen"sv, "new_verifier"sv, ""sv, "handle_deep_link"sv,
             "clear_secret"sv, "start_oauth\t"sv, "set_autostart?"sv }) {
        // PrintToString shows control characters such as the newline and NUL in the trace.
        SCOPED_TRACE(testing::PrintToString(std::string(name)));
        EXPECT_EQ(commands::match_command(name), std::nullopt);
    }
}

// json parses text with nlohmann::json::parse, which throws on malformed text; bytes gives a
// raw-byte body instead of JSON.
InvokeBody json(const char* text) { return nlohmann::json::parse(text); }
InvokeBody bytes() { return std::vector<std::uint8_t> { 1, 2, 3 }; }

// A success case sets arguments and leaves error empty; a failure case has no arguments, and the
// test branches on that.
struct ArgsCase {
    const char* label;
    Command command;
    InvokeBody body;
    // Exactly one of these.
    std::optional<Arguments> arguments;
    std::string error;
};

ArgsCase ok(const char* label, Command command, InvokeBody body, Arguments arguments)
{
    return { label, command, std::move(body), std::move(arguments), {} };
}
ArgsCase fails(const char* label, Command command, InvokeBody body, std::string error)
{
    return { label, command, std::move(body), std::nullopt, std::move(error) };
}

std::string missing(std::string_view command, std::string_view key)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: command "
        + std::string(command) + " missing required key " + std::string(key);
}
// Embeds nlohmann's type_error 302 text; mismatch("show_main", "path", "string", "number") ends
// "type must be string, but is number".
std::string mismatch(std::string_view command, std::string_view key, std::string_view expected, std::string_view actual)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command)
        + "`: [json.exception.type_error.302] type must be " + std::string(expected) + ", but is "
        + std::string(actual);
}
// The message for a raw-byte body given to a command that needs a keyed value.
std::string raw_bytes(std::string_view command, std::string_view key)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: command "
        + std::string(command) + " expected a value for key " + std::string(key)
        + " but the IPC call used a bytes payload";
}

std::vector<ArgsCase> argument_cases()
{
    using namespace commands;
    std::vector<ArgsCase> cases;

    // Commands without arguments read nothing, whatever the call carries.
    for (auto command : { Command::ShowQuick, Command::HideQuick, Command::TakeOAuthVerifier, Command::AutostartEnabled,
             Command::BiometricStatus }) {
        // Commands without arguments accept every body shape, including a non-object and raw
        // bytes.
        cases.push_back(ok("no arguments, {}", command, json("{}"), NoArgs {}));
        cases.push_back(ok("no arguments, extra keys", command, json(R"({"path": 1})"), NoArgs {}));
        cases.push_back(ok("no arguments, not an object", command, json("[1]"), NoArgs {}));
        cases.push_back(ok("no arguments, raw bytes", command, bytes(), NoArgs {}));
    }

    auto show_main = Command::ShowMain;
    cases.push_back(ok("path given", show_main, json(R"({"path": "/vault"})"), ShowMainArgs { "/vault" }));
    // Path is optional: missing, null or a non-object body all give empty ShowMainArgs, yet a
    // number is a type error and raw bytes still fail.
    cases.push_back(ok("path missing", show_main, json("{}"), ShowMainArgs {}));
    cases.push_back(ok("path null", show_main, json(R"({"path": null})"), ShowMainArgs {}));
    cases.push_back(ok("path, not an object", show_main, json("[\"/vault\"]"), ShowMainArgs {}));
    cases.push_back(
        fails("path number", show_main, json(R"({"path": 3})"), mismatch("show_main", "path", "string", "number")));
    cases.push_back(fails("path raw bytes", show_main, bytes(), raw_bytes("show_main", "path")));

    auto start = Command::StartOAuth;
    cases.push_back(
        ok("provider only", start, json(R"({"provider": "google"})"), StartOAuthArgs { "google", std::nullopt }));
    cases.push_back(ok("redirect null", start, json(R"({"provider": "google", "redirect": null})"),
        StartOAuthArgs { "google", std::nullopt }));
    // An empty redirect is kept as an empty string, distinct from the nullopt of a missing or null
    // one.
    cases.push_back(ok("redirect empty", start, json(R"({"provider": "apple", "redirect": ""})"),
        StartOAuthArgs { "apple", std::string() }));
    cases.push_back(
        fails("provider missing", start, json(R"({"redirect": "/x"})"), missing("start_oauth", "provider")));
    cases.push_back(fails(
        "provider null", start, json(R"({"provider": null})"), mismatch("start_oauth", "provider", "string", "null")));
    cases.push_back(fails("provider array", start, json(R"({"provider": ["google"]})"),
        mismatch("start_oauth", "provider", "string", "array")));
    cases.push_back(fails("redirect boolean", start, json(R"({"provider": "google", "redirect": true})"),
        mismatch("start_oauth", "redirect", "string", "boolean")));
    // A non-object body reports the first required key as missing rather than reporting a type
    // error.
    cases.push_back(fails("arguments not an object", start, json(R"("google")"), missing("start_oauth", "provider")));
    cases.push_back(fails("provider raw bytes", start, bytes(), raw_bytes("start_oauth", "provider")));

    auto open = Command::OpenExternal;
    cases.push_back(
        ok("url given", open, json(R"({"url": "https://a.example/"})"), OpenExternalArgs { "https://a.example/" }));
    cases.push_back(fails("url missing", open, json("{}"), missing("open_external", "url")));
    cases.push_back(
        fails("url null", open, json(R"({"url": null})"), mismatch("open_external", "url", "string", "null")));
    cases.push_back(
        fails("url object", open, json(R"({"url": {}})"), mismatch("open_external", "url", "string", "object")));
    cases.push_back(fails("url raw bytes", open, bytes(), raw_bytes("open_external", "url")));

    auto copy = Command::CopySecret;
    cases.push_back(
        ok("text and seconds", copy, json(R"({"text": "s3cret", "seconds": 30})"), CopySecretArgs { "s3cret", 30 }));
    cases.push_back(ok("seconds zero", copy, json(R"({"text": "", "seconds": 0})"), CopySecretArgs { "", 0 }));
    // The largest uint64 value is accepted.
    cases.push_back(ok("seconds 2^64-1", copy, json(R"({"text": "x", "seconds": 18446744073709551615})"),
        CopySecretArgs { "x", 18446744073709551615u }));
    cases.push_back(fails("seconds missing", copy, json(R"({"text": "x"})"), missing("copy_secret", "seconds")));
    cases.push_back(fails("text missing", copy, json(R"({"seconds": 30})"), missing("copy_secret", "text")));
    cases.push_back(fails("text number", copy, json(R"({"text": 5, "seconds": 30})"),
        mismatch("copy_secret", "text", "string", "number")));
    // Seconds must be an unsigned integer: each of these spellings fails, and nlohmann names every
    // numeric kind "number" in the message.
    for (auto [label, seconds, type] : {
             std::tuple { "seconds -1", "-1", "number" },
             std::tuple { "seconds -0", "-0", "number" },
             std::tuple { "seconds 2.5", "2.5", "number" },
             std::tuple { "seconds 30.0", "30.0", "number" },
             std::tuple { "seconds 3e1", "3e1", "number" },
             std::tuple { "seconds 2^64", "18446744073709551616", "number" },
             std::tuple { "seconds \"30\"", "\"30\"", "string" },
             std::tuple { "seconds null", "null", "null" },
             std::tuple { "seconds true", "true", "boolean" },
         }) {
        // The value is spliced into the JSON text so its exact spelling reaches the parser.
        auto text = std::string(R"({"text": "x", "seconds": )") + seconds + "}";
        cases.push_back(fails(
            label, copy, nlohmann::json::parse(text), mismatch("copy_secret", "seconds", "unsigned integer", type)));
    }
    // With raw bytes, text is the key reported because it is read before seconds.
    cases.push_back(fails("copy raw bytes", copy, bytes(), raw_bytes("copy_secret", "text")));

    auto autostart = Command::SetAutostart;
    cases.push_back(ok("enabled true", autostart, json(R"({"enabled": true})"), SetAutostartArgs { true }));
    cases.push_back(ok("enabled false", autostart, json(R"({"enabled": false})"), SetAutostartArgs { false }));
    cases.push_back(fails("enabled missing", autostart, json("{}"), missing("set_autostart", "enabled")));
    cases.push_back(fails("enabled null", autostart, json(R"({"enabled": null})"),
        mismatch("set_autostart", "enabled", "boolean", "null")));
    cases.push_back(fails(
        "enabled 1", autostart, json(R"({"enabled": 1})"), mismatch("set_autostart", "enabled", "boolean", "number")));
    cases.push_back(fails("enabled \"true\"", autostart, json(R"({"enabled": "true"})"),
        mismatch("set_autostart", "enabled", "boolean", "string")));
    cases.push_back(fails("enabled raw bytes", autostart, bytes(), raw_bytes("set_autostart", "enabled")));

    auto authenticate = Command::BiometricAuthenticate;
    cases.push_back(
        ok("reason given", authenticate, json(R"({"reason": "unlock"})"), BiometricAuthenticateArgs { "unlock" }));
    cases.push_back(fails("reason missing", authenticate, json("{}"), missing("biometric_authenticate", "reason")));
    cases.push_back(fails("reason null", authenticate, json(R"({"reason": null})"),
        mismatch("biometric_authenticate", "reason", "string", "null")));
    cases.push_back(fails("reason number", authenticate, json(R"({"reason": 1})"),
        mismatch("biometric_authenticate", "reason", "string", "number")));
    cases.push_back(fails("reason raw bytes", authenticate, bytes(), raw_bytes("biometric_authenticate", "reason")));
    return cases;
}

TEST(CommandArguments, ReadByKeyWithoutCoercionAndFailWithTheKeyAndCommandNamed)
{
    for (auto& c : argument_cases()) {
        SCOPED_TRACE(std::string(commands::command_name(c.command)) + ": " + c.label);
        // Successful results are compared with ==, failures by their exact message.
        auto result = commands::read_arguments(c.command, c.body);
        if (c.arguments) {
            // On an unexpected failure the error message is printed with the assertion.
            ASSERT_TRUE(result) << result.error().message();
            EXPECT_TRUE(*result == *c.arguments);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(), c.error);
        }
    }
}

TEST(CommandArguments, EveryCommandIsCoveredByTheTable)
{
    auto cases = argument_cases();
    for (auto command : ALL_COMMANDS) {
        SCOPED_TRACE(std::string(commands::command_name(command)));
        // Fails if a command has no case in the table, so every command's argument reading is
        // exercised.
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](auto& c) { return c.command == command; }));
    }
}

TEST(CommandArguments, TheFirstFailingKeyInTableOrderDecides)
{
    // Both keys are wrong; "text" comes first in copy_secret's list.
    auto result = commands::read_arguments(Command::CopySecret, nlohmann::json::parse(R"({"seconds": -1})"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), missing("copy_secret", "text"));
    // "provider" is read before "redirect".
    result = commands::read_arguments(Command::StartOAuth, nlohmann::json::parse(R"({"provider": 1, "redirect": 2})"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), mismatch("start_oauth", "provider", "string", "number"));
}

TEST(CommandArguments, ANonNegativeIntegerBuiltInCodeCountsAsUnsigned)
{
    // Parsed JSON keeps 30 as unsigned; a value built in code may hold it signed.
    auto result = commands::read_arguments(Command::CopySecret, nlohmann::json { { "text", "x" }, { "seconds", 30 } });
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<commands::CopySecretArgs>(*result).seconds, 30u);
}

} // namespace
