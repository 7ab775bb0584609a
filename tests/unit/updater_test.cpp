// The update loop (src/updater): one cycle against a real loopback feed, real
// minisign signatures and real tar packages, with the dialog's answer and the
// restart stood in for; and the loop's lines on standard error.

#include "updater.h"
#include "updater_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

using namespace updater_test;
using namespace std::chrono_literals;
using platform::Result;
using platform::SemVer;
using platform::facilities::updater::AdminMove;
using platform::facilities::updater::Checker;

namespace {

void prefer(const char* languages)
{
    for (const char* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
        unsetenv(name);
    setenv("LANGUAGE", languages, 1);
}

struct Question {
    std::string title, text, ok, cancel;
};

class UpdateCycle : public testing::Test {
protected:
    TempFolder folder;
    FeedServer server;
    MinisignKey key { folder / "key" };
    fs::path bundle = folder / "Applications/Kestrafel.app";

    std::mutex mutex;
    std::vector<Question> questions;
    bool answer = false;
    int restarts = 0;

    void SetUp() override
    {
        prefer("en_US");
        write_file(bundle / "Contents/MacOS/kestrafel-desktop", "old");
    }

    // Publishes release 1.0.11 with a package signed for it; `served` replaces the
    // bytes the server hands out (a tampered package).
    void publish(std::optional<std::string> served = std::nullopt)
    {
        std::string bytes = make_package(folder / "pkg", "Kestrafel.app",
            { { "Contents/MacOS/kestrafel-desktop", "new" }, { "Contents/Info.plist", "plist" } });
        write_file(folder / "pkg.tar.gz", bytes);
        std::string signature = key.sign(folder / "pkg.tar.gz", "timestamp:1\tfile:pkg.tar.gz\tversion:1.0.11");
        server.answer("/pkg.tar.gz", { 200, served.value_or(bytes), "application/octet-stream" });
        server.answer("/latest.json",
            { 200,
                R"({"version":"v1.0.11","notes":"","pub_date":"2024-05-01T12:00:00Z","platforms":{"darwin-x86_64-app":{"url":")"
                    + server.url("/pkg.tar.gz") + R"(","signature":")" + signature + R"("}}})" });
    }

    updater::CycleParts parts()
    {
        return {
            [this]() -> Result<Checker> {
                Checker checker({ server.url("/latest.json") }, key.public_key_base64(), *SemVer::parse("1.0.10"));
                checker.set_install_target({ bundle, AdminMove { "/nonexistent/pkexec", "/nonexistent/helper" } });
                return checker;
            },
            [this](std::string_view title, std::string_view text, std::string_view ok, std::string_view cancel) {
                std::lock_guard lock(mutex);
                questions.push_back({ std::string(title), std::string(text), std::string(ok), std::string(cancel) });
                return answer;
            },
            [this]() -> platform::runtime::Task<void> {
                std::lock_guard lock(mutex);
                ++restarts;
                co_return;
            },
        };
    }

    Result<void> run_cycle() { return platform::runtime::block_on(updater::check(parts())); }

    bool package_requested()
    {
        for (auto& request : server.requests())
            if (request.path == "/pkg.tar.gz")
                return true;
        return false;
    }
    std::string installed() { return read_file(bundle / "Contents/MacOS/kestrafel-desktop"); }
};

TEST_F(UpdateCycle, NoContentAsksNothing)
{
    server.answer("/latest.json", { 204, "" });
    auto result = run_cycle();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(restarts, 0);
}

TEST_F(UpdateCycle, DeclinedUpdateInstallsNothingAndIsOfferedAgain)
{
    publish();
    answer = false;
    for (int cycle = 0; cycle < 2; ++cycle) {
        auto result = run_cycle();
        ASSERT_TRUE(result) << result.error().message();
    }
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].title, "A new version of Kestrafel is available");
    EXPECT_EQ(questions[0].text, "Do you want to update and restart now?");
    EXPECT_EQ(questions[0].ok, "Update and restart");
    EXPECT_EQ(questions[0].cancel, "Later");
    EXPECT_FALSE(package_requested());
    EXPECT_EQ(installed(), "old");
    EXPECT_EQ(restarts, 0);
}

TEST_F(UpdateCycle, TextsAreTakenInTheLanguageOfTheMoment)
{
    publish();
    prefer("es_AR");
    ASSERT_TRUE(run_cycle());
    prefer("en_GB");
    ASSERT_TRUE(run_cycle());
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].title, "Hay una nueva versi\xC3\xB3n de Kestrafel");
    EXPECT_EQ(questions[0].cancel, "M\xC3\xA1s tarde");
    EXPECT_EQ(questions[1].title, "A new version of Kestrafel is available");
}

TEST_F(UpdateCycle, AcceptedUpdateIsInstalledAndRestarts)
{
    publish();
    answer = true;
    auto result = run_cycle();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(installed(), "new");
    EXPECT_EQ(restarts, 1);
}

TEST_F(UpdateCycle, TamperedPackageIsRefusedAndTheAppStays)
{
    publish("not the signed bytes");
    answer = true;
    auto result = run_cycle();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the update package does not match its signature");
    EXPECT_EQ(installed(), "old");
    EXPECT_EQ(restarts, 0);
}

TEST(UpdateLoop, WritesOneLinePerFailedCycleAndNothingForGoodOnes)
{
    // The loop runs for the life of the process, so what it reaches is shared.
    struct Progress {
        std::mutex mutex;
        std::condition_variable advanced;
        int cycles = 0;
    };
    auto progress = std::make_shared<Progress>();

    testing::internal::CaptureStderr();
    updater::spawn_loop(
        [progress]() -> platform::runtime::Task<Result<void>> {
            int n;
            {
                std::lock_guard lock(progress->mutex);
                n = ++progress->cycles;
                progress->advanced.notify_all();
            }
            if (n == 1)
                co_return platform::Error("Could not fetch a valid release JSON from the remote");
            if (n == 2)
                co_return platform::Error("second failure");
            co_return Result<void>();
        },
        10ms);
    {
        std::unique_lock lock(progress->mutex);
        ASSERT_TRUE(progress->advanced.wait_for(lock, 10s, [&] { return progress->cycles >= 4; }));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "updater: Could not fetch a valid release JSON from the remote\nupdater: second failure\n");
}

} // namespace
