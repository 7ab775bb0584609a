// The launch-at-login facility on a real file system: the agent file's text, and
// switching on and off in a home folder of the test's own.

#include "platform/facilities/autostart/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::facilities::autostart::Autostart;
using platform::facilities::autostart::launch_agent_plist;
using platform::facilities::autostart::MacosLauncher;

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(LaunchAgentPlist, MatchesTheGoldenFileWithEscapedCharacterData)
{
    // The app path holds "&", "<" and ">", which the golden file shows escaped as XML character
    // data; KESTRAFEL_TEST_DATA_DIR names the folder of that file.
    auto text = launch_agent_plist(
        "Kestrafel", "/Applications/Tom & Jerry <beta>/Kestrafel.app/Contents/MacOS/kestrafel-desktop", {}, {});
    EXPECT_EQ(text, read_file(fs::path(KESTRAFEL_TEST_DATA_DIR) / "autostart" / "Kestrafel.plist"));
}

TEST(LaunchAgentPlist, PutsFurtherArgumentsAndBundleIdentifiersInTheirArrays)
{
    std::vector<std::string> arguments { "--hidden", "a&b" };
    std::vector<std::string> bundles { "io.example.helper" };
    // The label "K<1>" is escaped too; the program arguments array begins with the executable and
    // follows with the extra arguments in order.
    auto text = launch_agent_plist("K<1>", "/bin/k", arguments, bundles);
    EXPECT_NE(text.find("  <string>K&lt;1&gt;</string>\n"), std::string::npos);
    EXPECT_NE(text.find("  <array><string>io.example.helper</string></array>\n"), std::string::npos);
    EXPECT_NE(text.find("  <array><string>/bin/k</string><string>--hidden</string><string>a&amp;b</string></array>\n"),
        std::string::npos);
}

// A home folder and an executable whose path holds "&", both in a fresh folder.
class LaunchAtLogin : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the X's in place, so the template is a writable array; the folder name
        // is unique to this run.
        char pattern[] = "/tmp/kestrafel-autostart.XXXXXX";
        m_root = ::mkdtemp(pattern);
        home = m_root / "home";
        // Library exists but LaunchAgents does not, so enable has to create the agent folder.
        fs::create_directories(home / "Library");
        executable = m_root / "Tom & Jerry" / "kestrafel-desktop";
        fs::create_directories(executable.parent_path());
        // The executable must exist, since enable refuses a missing app path; its folder name puts
        // "&" into the path.
        std::ofstream(executable) << "#!/bin/sh\n";
        agent = home / "Library" / "LaunchAgents" / "Kestrafel.plist";
        facility.set_up("Kestrafel", executable);
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path home;
    fs::path executable;
    fs::path agent;
    // The home lookup points the facility at the test's home folder rather than the user's; it
    // reads home when called, after SetUp has set it.
    Autostart facility { MacosLauncher::LaunchAgent, {}, [this] { return std::optional<fs::path>(home); } };

private:
    fs::path m_root;
};

TEST_F(LaunchAtLogin, OnOnAgainOffOffAgain)
{
    ASSERT_TRUE(facility.enable());
    auto expected = launch_agent_plist("Kestrafel", executable.string(), {}, {});
    EXPECT_EQ(read_file(agent), expected);
    EXPECT_NE(expected.find("Tom &amp; Jerry"), std::string::npos);
    EXPECT_TRUE(facility.is_enabled().value());

    // Enabling twice leaves the same text and a single file in the folder.
    ASSERT_TRUE(facility.enable());
    EXPECT_EQ(read_file(agent), expected);
    EXPECT_EQ(std::distance(fs::directory_iterator(agent.parent_path()), fs::directory_iterator()), 1);

    ASSERT_TRUE(facility.disable());
    EXPECT_FALSE(fs::exists(agent));
    EXPECT_FALSE(facility.is_enabled().value());
    // Disabling when the file is already gone still succeeds.
    EXPECT_TRUE(facility.disable());
}

TEST_F(LaunchAtLogin, ALongerFileIsReplacedWhole)
{
    fs::create_directories(agent.parent_path());
    // A longer stale file must be cut to the new text, not overwritten from the start with its
    // tail left behind.
    std::ofstream(agent) << std::string(4096, 'x');
    ASSERT_TRUE(facility.enable());
    EXPECT_EQ(read_file(agent), launch_agent_plist("Kestrafel", executable.string(), {}, {}));
}

TEST_F(LaunchAtLogin, TheFileDeletedByHandReadsOff)
{
    ASSERT_TRUE(facility.enable());
    // is_enabled looks at the file itself, so removing it by hand reads as off.
    fs::remove(agent);
    EXPECT_FALSE(facility.is_enabled().value());
}

TEST_F(LaunchAtLogin, CreatesAMissingLaunchAgentsFolderWithTheUmasksPermissions)
{
    for (mode_t mask : { 022, 077, 0 }) {
        SCOPED_TRACE(mask);
        fs::remove_all(agent.parent_path());
        // The umask is restored before any assertion, so a failure cannot leave it set for later
        // tests.
        auto previous = ::umask(mask);
        auto enabled = facility.enable();
        ::umask(previous);
        ASSERT_TRUE(enabled);
        struct stat info;
        ASSERT_EQ(::stat(agent.parent_path().c_str(), &info), 0);
        // The folder gets 0777 less the mask: 022 gives 0755, 077 gives 0700, 0 gives 0777.
        EXPECT_EQ(info.st_mode & 07777, 0777 & ~mask);
        EXPECT_TRUE(fs::exists(agent));
    }
}

TEST_F(LaunchAtLogin, CreatesTheLibraryFolderButNotAMissingHome)
{
    fs::remove_all(home / "Library");
    ASSERT_TRUE(facility.enable());
    EXPECT_TRUE(fs::exists(agent));

    // With home itself gone, enable fails with the system's text and does not recreate it.
    fs::remove_all(home);
    auto enabled = facility.enable();
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().message(), "No such file or directory");
    EXPECT_FALSE(fs::exists(home));
}

TEST_F(LaunchAtLogin, FailsWithTheTextOfEachProblem)
{
    struct Case {
        const char* name;
        fs::path executable;
        bool home_found;
        std::string expected;
    } cases[] = {
        { "missing executable", "/nonexistent/kestrafel-desktop", true,
            "app path doesn't exist: /nonexistent/kestrafel-desktop" },
        { "relative executable", "kestrafel-desktop", true, "app path is not absolute: kestrafel-desktop" },
        { "no home", executable, false, "Failed to find home directory" },
    };
    auto cwd = fs::current_path();
    // The relative path names a file that exists in this working folder, so its failure comes from
    // the absolute-path check, not the existence check.
    fs::current_path(executable.parent_path());
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Autostart f(MacosLauncher::LaunchAgent, {},
            [&] { return c.home_found ? std::optional<fs::path>(home) : std::nullopt; });
        f.set_up("Kestrafel", c.executable);
        auto enabled = f.enable();
        ASSERT_FALSE(enabled);
        EXPECT_EQ(enabled.error().message(), c.expected);
    }
    fs::current_path(cwd);
}

TEST_F(LaunchAtLogin, WithoutAHomeFolderDisablingSucceedsAndReadingFails)
{
    Autostart homeless(MacosLauncher::LaunchAgent, {}, [] { return std::optional<fs::path>(); });
    homeless.set_up("Kestrafel", executable);
    // With no home there is nothing to remove, so disabling succeeds, while asking whether it is
    // enabled fails.
    EXPECT_TRUE(homeless.disable());
    auto enabled = homeless.is_enabled();
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().message(), "Failed to find home directory");
}

TEST_F(LaunchAtLogin, DisablingFailsWithTheSystemsTextWhenTheFileCannotGo)
{
    // A folder in the file's place cannot be unlinked, whatever the user's rights.
    fs::create_directories(agent);
    auto disabled = facility.disable();
    ASSERT_FALSE(disabled);
    EXPECT_EQ(disabled.error().message(), "Is a directory");
}

TEST(FindHome, TakesHomeFromTheEnvironmentElseThePasswordDatabase)
{
    const char* saved = std::getenv("HOME");
    std::string previous = saved ? saved : "";
    // HOME is taken verbatim when set; unset, the answer comes from the password database, whose
    // value varies, so only its being absolute is checked. HOME is put back only if it was set
    // before.
    setenv("HOME", "/somewhere/else", 1);
    EXPECT_EQ(platform::facilities::autostart::find_home(), std::optional<fs::path>("/somewhere/else"));
    unsetenv("HOME");
    auto from_passwd = platform::facilities::autostart::find_home();
    EXPECT_TRUE(from_passwd && from_passwd->is_absolute());
    if (saved)
        setenv("HOME", previous.c_str(), 1);
}

} // namespace
