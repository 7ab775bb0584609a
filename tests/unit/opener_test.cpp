/*
 * Checks open_url against a fake launcher whose exit status each test chooses, reading back the
 * URLs it received one per line. A zero exit is success and a non-zero one is an error naming
 * xdg-open and the status. A launcher that cannot start gives the system's own message.
 */
#include "fake_launcher.h"
#include "platform/facilities/opener/opener.h"

#include <gtest/gtest.h>

namespace {

namespace opener = platform::facilities::opener;

struct ExitCase {
    int exit_status;
    const char* error; // nullptr: success
};

class OpenerExit : public testing::TestWithParam<ExitCase> { };

TEST_P(OpenerExit, ANonZeroExitOfTheLauncherIsAFailureNamingLauncherAndStatus)
{
    // Statuses 3, 4 and 255 give the same message, each with its own number.
    FakeLauncher launcher(GetParam().exit_status);
    auto result = opener::open_url("https://kestrafelapp.com/");
    EXPECT_EQ(launcher.record(), "https://kestrafelapp.com/\n");
    if (GetParam().error) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), GetParam().error);
    } else {
        EXPECT_TRUE(result) << result.error().message();
    }
}

INSTANTIATE_TEST_SUITE_P(Statuses, OpenerExit,
    testing::Values(ExitCase { 0, nullptr }, ExitCase { 3, "Launcher xdg-open failed with exit status: 3" },
        ExitCase { 4, "Launcher xdg-open failed with exit status: 4" },
        ExitCase { 255, "Launcher xdg-open failed with exit status: 255" }));

TEST(Opener, ALauncherThatCannotStartGivesTheSystemsText)
{
    // -1 stands for a launcher that cannot be started at all.
    FakeLauncher launcher(-1);
    auto result = opener::open_url("https://kestrafelapp.com/");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
        "Failed to execute child process \xE2\x80\x9Cxdg-open\xE2\x80\x9D (No such file or directory)");
}

TEST(Opener, TheUrlReachesTheLauncherAsOneArgumentWithoutAShell)
{
    FakeLauncher launcher(0);
    // Characters a shell would act on arrive as they are.
    const std::string url = "mailto:a@example.com?subject=a b;$(touch pwned)`id`|&'\"*";
    ASSERT_TRUE(opener::open_url(url));
    // The record is the whole URL plus one newline, so it arrived as a single argument.
    EXPECT_EQ(launcher.record(), url + "\n");
}

} // namespace
