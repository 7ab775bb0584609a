// The update loop (src/updater): one cycle against a real loopback feed, real
// minisign signatures and real tar packages, with the dialog's answer and the
// restart stood in for; and the loop's lines on standard error.

#include "updater.h"
#include "updater_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>

using namespace updater_test;
using namespace std::chrono_literals;
using platform::Result;
using platform::SemVer;
using platform::facilities::updater::AdminMove;
using platform::facilities::updater::Checker;

namespace {

// Clears every variable that can carry a language preference, then sets only LANGUAGE, so a test
// sees one preference whatever the environment held; calling it again between cycles switches the
// language for the next cycle.
void prefer(const char* languages)
{
    for (const char* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
        unsetenv(name);
    setenv("LANGUAGE", languages, 1);
}

struct Question {
    std::string title, text, ok, cancel;
};

// Each test gets its own temporary folder, loopback feed and fresh minisign key; members are built
// in declaration order, so `folder` must stay above `key` and `bundle`, which are made from it.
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
        // The installed binary holds "old" and the packaged one "new", so installed() tells
        // whether an install replaced it.
        write_file(bundle / "Contents/MacOS/kestrafel-desktop", "old");
    }

    // Publishes release 1.0.11 with a package signed for it; `served` replaces the
    // bytes the server hands out (a tampered package).
    void publish(std::optional<std::string> served = std::nullopt)
    {
        publish_files({ { "Contents/MacOS/kestrafel-desktop", "new" }, { "Contents/Info.plist", INFO_PLIST } }, served);
    }

    // Publishes release 1.0.11 with a package of these files, signed for it.
    void publish_files(
        const std::map<std::string, std::string>& files, std::optional<std::string> served = std::nullopt)
    {
        // The package is built in its own subfolder, since make_package clears and refills the
        // "source" folder under it each time.
        std::string bytes = make_package(folder / "pkg", "Kestrafel.app", files);
        // The bytes are written again under the name the trusted comment gives, so minisign signs
        // exactly what the server will hand out.
        write_file(folder / "pkg.tar.gz", bytes);
        std::string signature = key.sign(folder / "pkg.tar.gz", "timestamp:1\tfile:pkg.tar.gz\tversion:1.0.11");
        // A tampered body is served in place of the real bytes but keeps the signature made for
        // them.
        server.answer("/pkg.tar.gz", { 200, served.value_or(bytes), "application/octet-stream" });
        // The feed lists 1.0.11 for darwin-x86_64-app, pointing at the package URL on this server
        // with the signature just made.
        server.answer("/latest.json",
            { 200,
                R"({"version":"v1.0.11","notes":"","pub_date":"2024-05-01T12:00:00Z","platforms":{"darwin-x86_64-app":{"url":")"
                    + server.url("/pkg.tar.gz") + R"(","signature":")" + signature + R"("}}})" });
    }

    updater::CycleParts parts()
    {
        return {
            [this]() -> Result<Checker> {
                // A new Checker for each cycle, given the feed URL, the key as the settings hold
                // it and 1.0.10 as the version in use.
                Checker checker({ server.url("/latest.json") }, key.public_key_base64(), *SemVer::parse("1.0.10"));
                // The install target is the bundle inside the temporary folder; the AdminMove
                // paths name files that do not exist.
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

    // block_on drives one cycle to its end before returning, so a test can check files and
    // counters right after.
    Result<void> run_cycle() { return platform::runtime::block_on(updater::check(parts())); }

    // Runs the update loop with `cycle` as its first cycles and empty cycles after
    // them, every 10 ms, and returns what it wrote on standard error once the first
    // empty cycle has started. The loop goes on for the life of the process.
    std::string loop_output(int cycles, std::function<platform::runtime::Task<Result<void>>()> cycle)
    {
        // Held through a shared_ptr because the loop keeps calling the lambda after this function
        // and the fixture are gone; a reference to a local would dangle.
        struct Progress {
            std::mutex mutex;
            std::condition_variable advanced;
            int cycles = 0;
        };
        auto progress = std::make_shared<Progress>();
        // Capture starts before the loop is spawned so that no line of the first cycle is missed.
        testing::internal::CaptureStderr();
        updater::spawn_loop(
            [progress, cycles, cycle]() -> platform::runtime::Task<Result<void>> {
                int n;
                {
                    std::lock_guard lock(progress->mutex);
                    // Calls are numbered from 1: up to `cycles` run the given cycle, later ones
                    // succeed at once; with cycles = 1, call 2 makes the count 2 > 1 and wakes the
                    // wait below.
                    n = ++progress->cycles;
                    progress->advanced.notify_all();
                }
                if (n <= cycles)
                    co_return co_await cycle();
                co_return Result<void>();
            },
            10ms);
        std::unique_lock lock(progress->mutex);
        // The 60 s bound turns a loop that never advances into a failed expectation rather than a
        // hung test.
        EXPECT_TRUE(progress->advanced.wait_for(lock, 60s, [&] { return progress->cycles > cycles; }));
        return testing::internal::GetCapturedStderr();
    }

    // Looks in the server's request log for a fetch of the package; a declined update must not
    // download it.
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
    // 204 with an empty body: the answer sets no content, so the cycle sees no release at all.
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
    // Two declined cycles in a row: the second must ask again, nothing being remembered from the
    // first.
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
    // The language changes between cycles, so the texts must be looked up in each cycle, not once.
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
    // The served bytes differ from the signed ones, while the signature in the feed still fits the
    // real package.
    publish("not the signed bytes");
    answer = true;
    auto result = run_cycle();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the update package does not match its signature");
    EXPECT_EQ(installed(), "old");
    EXPECT_EQ(restarts, 0);
}

// The temporary folder on a tmpfs too small for the package: the write that fails
// ends the cycle with one line saying so, and the installed bundle stays as it was.
TEST_F(UpdateCycle, UnpackingOntoAFullDiskEndsTheCycleWithOneLineAndKeepsTheBundle)
{
    // In the parent this test only reruns itself in a child and returns; the child, with
    // KESTRAFEL_TEST_OWN_MOUNTS set, does the work below.
    if (!in_own_mount_namespace()) {
        if (!rerun_in_own_mount_namespace())
            GTEST_SKIP() << "no mount namespace for a small tmpfs can be made here";
        return;
    }
    TempFolder temp;
    std::map<std::string, std::string> many_files { { "Contents/MacOS/kestrafel-desktop", "new" },
        { "Contents/Info.plist", INFO_PLIST } };
    // 64 one-byte resource files, plus the folders and the other files, need more than the 32
    // inodes the second case allows.
    for (int i = 0; i < 64; ++i)
        many_files["Contents/Resources/file" + std::to_string(i)] = "x";
    struct Case {
        const char* name;
        std::string tmpfs_options;
        std::map<std::string, std::string> files;
    } cases[] = {
        { "a file larger than the disk mid-entry", "size=4m",
            { { "Contents/MacOS/kestrafel-desktop", "new" }, { "Contents/Info.plist", INFO_PLIST },
                { "Contents/Resources/data", read_file_prefix("/dev/urandom", 6 << 20) } } },
        { "more files than the disk has room for", "size=4m,nr_inodes=32", many_files },
    };
    write_file(bundle / "Contents/Info.plist", INFO_PLIST);
    const auto before = snapshot(bundle);
    // TMPDIR points at the mount folder, so temporary folders made through it land on the small
    // tmpfs.
    setenv("TMPDIR", temp.path().c_str(), 1);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Mounted anew for each case and unmounted at the end of its iteration, so each case
        // starts on an empty disk.
        Tmpfs small(temp.path(), c.tmpfs_options);
        publish_files(c.files);
        answer = true;
        EXPECT_EQ(loop_output(1, [this] { return updater::check(parts()); }),
            "updater: there is not enough disk space to unpack the update\n");
        EXPECT_EQ(snapshot(bundle), before);
        // The failed unpack must leave nothing behind on the tmpfs.
        EXPECT_TRUE(fs::is_empty(temp.path()));
        EXPECT_EQ(restarts, 0);
    }
    unsetenv("TMPDIR");
}

// A feed that stops answering ends each cycle with a line once the transfer has
// been too slow for the limit, and the next cycle follows on schedule.
TEST_F(UpdateCycle, StalledFeedEndsTheCycleAndTheNextOneRuns)
{
    // An empty answer: each request is read and then nothing is sent, with the connection held
    // open.
    StalledServer stalled("");
    auto cycle = [&]() {
        auto stalled_parts = parts();
        stalled_parts.checker = [&]() -> Result<Checker> {
            Checker checker({ stalled.url("/latest.json") }, key.public_key_base64(), *SemVer::parse("1.0.10"));
            // The limits of 1 byte for 1 s are the numbers the expected line below repeats.
            checker.set_transfer_limits({ .connect_timeout = 5s, .low_speed_bytes = 1, .low_speed_time = 1s });
            return checker;
        };
        return updater::check(std::move(stalled_parts));
    };
    const std::string line = "updater: the transfer of " + stalled.url("/latest.json")
        + " stalled: less than 1 bytes a second for 1 seconds\n";
    // Two stalled cycles give two identical lines, showing the second cycle still ran after the
    // first stalled.
    EXPECT_EQ(loop_output(2, cycle), line + line);
    EXPECT_TRUE(questions.empty());
}

// Cycles 1 and 2 fail and later ones succeed; waiting for four cycles shows that a successful
// cycle writes nothing.
TEST(UpdateLoop, WritesOneLinePerFailedCycleAndNothingForGoodOnes)
{
    // The loop runs for the life of the process, so what it reaches is shared.
    struct Progress {
        std::mutex mutex;
        std::condition_variable advanced;
        int cycles = 0;
    };
    // Shared with the loop, which outlives this test, so the counter must not live on the test's
    // stack.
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
        // ASSERT leaves the block early on timeout, so the output is not compared while the loop
        // has not reached cycle 4.
        ASSERT_TRUE(progress->advanced.wait_for(lock, 10s, [&] { return progress->cycles >= 4; }));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "updater: Could not fetch a valid release JSON from the remote\nupdater: second failure\n");
}

} // namespace
