/*
 * Tests handle_command's dispatch and answering, open_external's URL filtering and normalising,
 * and the JSON shape of a biometric status. Answers records what a call's responder receives under
 * a mutex, with a condition variable so a test can wait for an answer that arrives after
 * handle_command returns. make_call builds an Invoke with a null window whose responder writes
 * into a shared Answers. The open_external tests install a FakeLauncher whose record lists each
 * opened URL on its own line.
 */
#include "commands.h"
#include "fake_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

using platform::webview::Invoke;
using platform::webview::InvokeBody;
using platform::webview::Responder;

// What a call's responder was sent.
struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    // Number of answers sent; ok and value hold the last one, and value changes only for JSON
    // responses.
    int count = 0;
    bool ok = false;
    nlohmann::json value;

    // Waits, with a deadline, for the first answer.
    bool wait_for_one()
    {
        std::unique_lock lock(mutex);
        // Gives false after ten seconds with no answer, so a missing answer fails the test instead
        // of hanging it.
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return count > 0; });
    }
};

// A call from no window: enough for names that are not commands and for calls whose
// arguments fail, which never reach a window or the application.
Invoke make_call(std::string command, InvokeBody body, std::shared_ptr<Answers> answers)
{
    // The responder holds a shared_ptr, so Answers stays alive even if the answer is sent after
    // the Invoke is gone.
    Responder responder([answers](bool ok, platform::webview::InvokeResponse response) {
        std::lock_guard lock(answers->mutex);
        ++answers->count;
        answers->ok = ok;
        if (auto* json = std::get_if<nlohmann::json>(&response))
            answers->value = *json;
        answers->changed.notify_all();
    });
    return Invoke { std::move(command), std::move(body), platform::webview::Window(nullptr), "main",
        std::move(responder) };
}

TEST(HandleCommand, NamesThatAreNotCommandsAreLeftUntouched)
{
    for (const char* name : { "Show_main", "show_main ", "SHOW_QUICK", "copy_secret\n", "prompt_owner", "clear_secret",
             "take_oauth_verifieR", "plugin:opener|open_url", "" }) {
        SCOPED_TRACE(name);
        auto answers = std::make_shared<Answers>();
        {
            auto call = make_call(name, nlohmann::json::object(), answers);
            // False means the name was not claimed, and the responder must never be called.
            EXPECT_FALSE(commands::handle_command(call));
            EXPECT_EQ(answers->count, 0);
        }
    }
}

TEST(HandleCommand, AnAtOnceCommandWithBadArgumentsIsAnsweredBeforeItReturns)
{
    struct Case {
        const char* command;
        InvokeBody body;
        const char* error;
    };
    const Case cases[] = {
        { "open_external", nlohmann::json::object(),
            "invalid args `url` for command `open_external`: command open_external missing required key url" },
        { "show_main", std::vector<std::uint8_t> { 0 },
            "invalid args `path` for command `show_main`: command show_main expected a value for key path but the "
            "IPC call used a bytes payload" },
        { "start_oauth", nlohmann::json { { "provider", 1 } },
            "invalid args `provider` for command `start_oauth`: [json.exception.type_error.302] type must be string, "
            "but is number" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto answers = std::make_shared<Answers>();
        auto call = make_call(c.command, c.body, answers);
        // Claimed, and count is already 1 right after the call: bad arguments of an at-once
        // command are answered synchronously.
        EXPECT_TRUE(commands::handle_command(call));
        EXPECT_EQ(answers->count, 1);
        EXPECT_FALSE(answers->ok);
        EXPECT_EQ(answers->value, c.error);
    }
}

TEST(HandleCommand, ATaskCommandReadsItsArgumentsInTheTaskAndAnswersOnce)
{
    auto answers = std::make_shared<Answers>();
    {
        auto call = make_call("copy_secret", nlohmann::json { { "text", "x" } }, answers);
        EXPECT_TRUE(commands::handle_command(call));
    }
    ASSERT_TRUE(answers->wait_for_one());
    std::lock_guard lock(answers->mutex);
    EXPECT_EQ(answers->count, 1);
    EXPECT_FALSE(answers->ok);
    // Seconds is missing; since the task reads the arguments, this error arrives through the wait
    // rather than at once.
    EXPECT_EQ(answers->value,
        "invalid args `seconds` for command `copy_secret`: command copy_secret missing required key seconds");
}

struct ExternalCase {
    const char* url;
    const char* opened; // what the opener receives; nullptr: nothing
    const char* error; // nullptr: success
};

class OpenExternal : public testing::TestWithParam<ExternalCase> { };

TEST_P(OpenExternal, OnlyWebAndMailUrlsReachTheOpenerNormalised)
{
    // The argument is the exit status the fake launcher reports; 0 lets the open succeed.
    FakeLauncher launcher(0);
    auto result = commands::open_external(platform::webview::App(nullptr), GetParam().url);
    if (GetParam().error) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), GetParam().error);
    } else {
        EXPECT_TRUE(result) << result.error().message();
    }
    // The record is the opened URL followed by a newline, or empty when nothing reached the
    // launcher.
    EXPECT_EQ(launcher.record(), GetParam().opened ? std::string(GetParam().opened) + "\n" : "");
}

// Scheme and host are lowercased, a root slash is added, spaces are percent-encoded, surrounding
// whitespace is trimmed and the default port 443 is dropped; only http, https and mailto reach the
// launcher, and other schemes, relative text and a missing host fail first.
INSTANTIATE_TEST_SUITE_P(Urls, OpenExternal,
    testing::Values(ExternalCase { "HTTPS://KestrafelApp.COM", "https://kestrafelapp.com/", nullptr },
        ExternalCase { "http://example.com/a b?c=d e#f", "http://example.com/a%20b?c=d%20e#f", nullptr },
        ExternalCase { "  https://example.com:443/x  ", "https://example.com/x", nullptr },
        ExternalCase { "MAILTO:help@kestrafelapp.com", "mailto:help@kestrafelapp.com", nullptr },
        ExternalCase { "ftp://example.com/file", nullptr, "unsupported scheme" },
        ExternalCase { "file:///etc/passwd", nullptr, "unsupported scheme" },
        ExternalCase { "javascript:alert(1)", nullptr, "unsupported scheme" },
        ExternalCase { "kestrafel://auth?code=abcdefgh", nullptr, "unsupported scheme" },
        ExternalCase { "kestrafelapp.com", nullptr, "relative URL without a base" },
        ExternalCase { "", nullptr, "relative URL without a base" },
        ExternalCase { "https://", nullptr, "missing host" }));

TEST(OpenExternal, AnOpenerFailureIsTheAnswer)
{
    FakeLauncher launcher(3);
    auto result = commands::open_external(platform::webview::App(nullptr), "https://kestrafelapp.com/help");
    ASSERT_FALSE(result);
    // A non-zero launcher exit status becomes the error message of the call.
    EXPECT_EQ(result.error().message(), "Launcher xdg-open failed with exit status: 3");
}

TEST(BiometricStatusAnswer, IsAnObjectWithAvailableThenKind)
{
    // A default status is unavailable with kind "none"; keys are written available first, then
    // kind.
    EXPECT_EQ(commands::to_json(commands::BiometricStatus {}).dump(), R"({"available":false,"kind":"none"})");
    EXPECT_EQ(commands::to_json(commands::BiometricStatus { true, "touch_id" }).dump(),
        R"({"available":true,"kind":"touch_id"})");
}

} // namespace
