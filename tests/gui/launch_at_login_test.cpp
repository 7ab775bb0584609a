// The launch-at-login commands through an application that registers the
// facility as start-up does: the product name and the running executable.

#include "commands.h"
#include "platform/facilities/autostart/autostart.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

namespace fs = std::filesystem;
namespace runtime = platform::runtime;
namespace wv = platform::webview;
using platform::facilities::autostart::Autostart;
using platform::facilities::autostart::MacosLauncher;

// Builds the application once per process, on the first call, with an Autostart facility on the
// LaunchAgent launcher and the package name Kestrafel; every helper below goes through this one
// instance.
wv::App& app()
{
    static std::optional<wv::App> instance = [] {
        wv::Context context;
        context.package.name = "Kestrafel";
        auto built = wv::AppBuilder()
                         .facility(std::make_shared<Autostart>(MacosLauncher::LaunchAgent))
                         .build(std::move(context));
        // A failed build is recorded as a nonfatal failure that carries the build's error message.
        EXPECT_TRUE(built) << built.error().message();
        return built ? std::optional<wv::App>(std::move(*built)) : std::nullopt;
    }();
    return *instance;
}

// The agent file expected for the name Kestrafel, under the same $HOME/Library folder that the
// test wipes first.
fs::path agent() { return fs::path(std::getenv("HOME")) / "Library" / "LaunchAgents" / "Kestrafel.plist"; }

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; for a file that does not exist the stream never opens,
    // the iterators meet at once and the result is an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<std::string> set_autostart(bool enabled)
{
    auto result = runtime::block_on(commands::set_autostart(app(), enabled));
    // Success maps to nullopt and failure to the error text, so EXPECT_EQ against nullopt prints
    // the message when a command fails.
    return result ? std::nullopt : std::optional<std::string>(result.error().message());
}

bool autostart_enabled() { return runtime::block_on(commands::autostart_enabled(app())); }

TEST(LaunchAtLoginCommands, SwitchTheAgentOfTheRunningExecutable)
{
    // A home here has no Library folder: switching on makes it.
    fs::remove_all(fs::path(std::getenv("HOME")) / "Library");
    // Right after the wipe there is no agent file, so the state reads as off.
    EXPECT_FALSE(autostart_enabled());
    EXPECT_EQ(set_autostart(true), std::nullopt);
    char executable[PATH_MAX];
    // The expected plist names this test executable's resolved path from /proc/self/exe, with the
    // two remaining arguments empty.
    ASSERT_NE(::realpath("/proc/self/exe", executable), nullptr);
    EXPECT_EQ(read_file(agent()), platform::facilities::autostart::launch_agent_plist("Kestrafel", executable, {}, {}));
    EXPECT_TRUE(autostart_enabled());

    // Switching on a second time also succeeds, and the state stays on.
    EXPECT_EQ(set_autostart(true), std::nullopt);
    EXPECT_TRUE(autostart_enabled());

    // Deleting the file outside the commands turns the reported state off, so the state follows
    // the file's presence.
    fs::remove(agent());
    EXPECT_FALSE(autostart_enabled());

    EXPECT_EQ(set_autostart(true), std::nullopt);
    EXPECT_EQ(set_autostart(false), std::nullopt);
    EXPECT_FALSE(fs::exists(agent()));
    EXPECT_FALSE(autostart_enabled());
    // Switching off when already off still succeeds.
    EXPECT_EQ(set_autostart(false), std::nullopt);
}

} // namespace
