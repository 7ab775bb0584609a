// The window-state file format, its atomic save, and the monitor rule.

#include "platform/facilities/window_state/state_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <unistd.h>

using namespace platform::facilities::window_state;
using platform::webview::Monitor;

namespace {

std::filesystem::path temp_dir(const char* tag)
{
    // The process id keeps concurrent test runs apart, and remove_all clears leftovers from an
    // earlier run with the same id; the folder is not created here, so a test can first probe a
    // path whose folder does not exist.
    auto dir = std::filesystem::temp_directory_path() / ("kestrafel-ws-" + std::string(tag) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    return dir;
}

} // namespace

TEST(WindowStateFile, EncodesMembersInOrderWithTwoSpaces)
{
    // The braced values follow the member order of the expected text: width, height, x, y, prev_x,
    // prev_y, then the four flags.
    StateMap states { { "main", { 2400, 1600, -10, 20, 30, 40, false, true, true, false } } };
    EXPECT_EQ(encode(states), R"({
  "main": {
    "width": 2400,
    "height": 1600,
    "x": -10,
    "y": 20,
    "prev_x": 30,
    "prev_y": 40,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})");
    // Decoding the encoded text must give back an equal map, so nothing is lost on a round trip.
    EXPECT_EQ(decode(encode(states)), states);
}

TEST(WindowStateFile, MalformedFilesGiveNothing)
{
    // In order: empty text, an array, a non-object member, missing members, a negative width, an x
    // of 3000000000 (above 2147483647, the largest signed 32-bit value), a string where a boolean
    // is needed, and broken syntax.
    const char* cases[] = {
        "",
        "[]",
        "{\"main\": 1}",
        "{\"main\": {\"width\": 1}}",
        "{\"main\": {\"width\": -1, \"height\": 1, \"x\": 0, \"y\": 0, \"prev_x\": 0, \"prev_y\": 0, \"maximized\": "
        "false, \"visible\": true, \"decorated\": true, \"fullscreen\": false}}",
        "{\"main\": {\"width\": 1, \"height\": 1, \"x\": 3000000000, \"y\": 0, \"prev_x\": 0, \"prev_y\": 0, "
        "\"maximized\": false, \"visible\": true, \"decorated\": true, \"fullscreen\": false}}",
        "{\"main\": {\"width\": 1, \"height\": 1, \"x\": 0, \"y\": 0, \"prev_x\": 0, \"prev_y\": 0, \"maximized\": "
        "\"no\", \"visible\": true, \"decorated\": true, \"fullscreen\": false}}",
        "{not json",
    };
    for (auto text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decode(text).has_value());
    }
}

TEST(WindowStateFile, LoadGivesAnEmptyStateForMissingOrMalformedFiles)
{
    auto dir = temp_dir("load");
    // A missing file, even in a folder that does not exist yet, reads as an empty map rather than
    // an error.
    EXPECT_TRUE(load(dir / "missing.json").empty());
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "bad.json") << "{\"main\": tru";
    EXPECT_TRUE(load(dir / "bad.json").empty());
    std::filesystem::remove_all(dir);
}

TEST(WindowStateFile, LoadReadsOnlyRegularFilesOfAtMostOneMebibyte)
{
    auto dir = temp_dir("kinds");
    std::filesystem::create_directories(dir);
    StateMap states { { "main", { 1200, 800, 10, 20, 10, 20, false, true, true, false } } };
    auto text = encode(states);
    // Trailing spaces are JSON whitespace, so a padded file still decodes and only its length
    // differs; the result is exactly size bytes long.
    auto padded = [&](std::size_t size) { return text + std::string(size - text.size(), ' '); };

    std::ofstream(dir / "valid.json") << text;
    // The file of exactly MAX_FILE_SIZE bytes must load; one byte more must not.
    std::ofstream(dir / "largest.json") << padded(MAX_FILE_SIZE);
    std::ofstream(dir / "too-large.json") << padded(MAX_FILE_SIZE + 1);
    // 100 MB that would read as a valid state: only its size keeps it out.
    std::ofstream(dir / "huge.json") << text;
    // The file is grown to 100,000,000 bytes without the test writing them.
    std::filesystem::resize_file(dir / "huge.json", 100'000'000);
    // A link to a regular file is followed, while a link to /dev/zero, a folder and a FIFO are not
    // regular files and must be refused.
    std::filesystem::create_symlink(dir / "valid.json", dir / "link-to-valid.json");
    std::filesystem::create_symlink("/dev/zero", dir / "link-to-zero.json");
    std::filesystem::create_directory(dir / "folder.json");
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);

    struct Case {
        const char* name;
        bool loaded;
    };
    const Case cases[] = {
        { "valid.json", true },        { "largest.json", true },     { "link-to-valid.json", true },
        { "too-large.json", false },   { "huge.json", false },       { "link-to-zero.json", false },
        { "folder.json", false },      { "fifo.json", false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir / c.name;
        // A reader that blocks (a FIFO without a writer) or never ends (a
        // device) fails here instead of hanging the test.
        auto loading = std::async(std::launch::async, [path] { return load(path); });
        if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
            FAIL() << "load did not return";
        }
        // A refused file gives an empty map, the same result as a missing one.
        EXPECT_EQ(loading.get(), c.loaded ? states : StateMap {});
    }
    std::filesystem::remove_all(dir);
}

TEST(WindowStateFile, StaleTemporaryFilesOfKilledSavesAreRemoved)
{
    auto dir = temp_dir("stale");
    std::filesystem::create_directories(dir);
    auto path = dir / ".window-state.json";
    // A process id that no longer runs: a child that has ended and been reaped.
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    auto dead = ".window-state.json.tmp-" + std::to_string(child);
    auto mine = ".window-state.json.tmp-" + std::to_string(::getpid());
    std::string living = ".window-state.json.tmp-1"; // init runs as long as the system
    // Only names of the form ".window-state.json.tmp-" plus a number are candidates; the
    // non-numeric suffix, the other prefix and the real file are there to be left alone.
    for (auto name : { dead, mine, living, std::string(".window-state.json.tmp-x"), std::string("other.tmp-7"),
                       std::string(".window-state.json") })
        std::ofstream(dir / name) << "{";

    remove_stale_temporaries(path);
    std::set<std::string> left;
    for (auto& entry : std::filesystem::directory_iterator(dir))
        left.insert(entry.path().filename().string());
    // Only the dead child's temporary and this process's own are gone; the one naming process 1
    // stays because that process is alive.
    EXPECT_EQ(left, (std::set<std::string> { living, ".window-state.json.tmp-x", "other.tmp-7", ".window-state.json" }));
    std::filesystem::remove_all(dir);
}

TEST(WindowStateFile, SizesAreLimitedToTheExtentOfTheMonitors)
{
    // Together the two monitors span x 0 to 4800 (1920 + 2880) and y -200 to 1600, an extent of
    // 4800 x 1800.
    std::vector<Monitor> two { { "a", { 0, 0 }, { 1920, 1080 }, 1 }, { "b", { 1920, -200 }, { 2880, 1800 }, 2 } };
    std::vector<Monitor> one { { "a", { 0, 0 }, { 1920, 1080 }, 1 } };
    struct Case {
        std::uint32_t width, height;
        const std::vector<Monitor>* monitors;
        std::uint32_t expected_width, expected_height;
    };
    // Each side is clamped on its own: 4294967295 x 900 on one monitor gives 1920 x 900. The size
    // 3000 x 1500 stays because it fits the combined extent, though no single monitor holds it.
    const Case cases[] = {
        { 1200, 800, &one, 1200, 800 },
        { 2147483648u, 2147483648u, &one, 1920, 1080 },
        { 4294967295u, 900, &one, 1920, 900 },
        { 4294967295u, 4294967295u, &two, 4800, 1800 },
        { 3000, 1500, &two, 3000, 1500 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        WindowState state { c.width, c.height, -5, 7, -5, 7, false, true, true, false };
        auto fitted = fit_to_display(state, *c.monitors);
        EXPECT_EQ(fitted.width, c.expected_width);
        EXPECT_EQ(fitted.height, c.expected_height);
        EXPECT_EQ(fitted.x, -5) << "positions are left to the monitor rule";
    }
    // Members not given take their defaults; with no monitor, both sides become 0.
    auto without = fit_to_display({ 1200, 800 }, {});
    EXPECT_EQ(without.width, 0u) << "no monitor: no size to apply";
    EXPECT_EQ(without.height, 0u);
}

TEST(WindowStateFile, SaveCreatesTheFolderAndReplacesTheWholeFile)
{
    auto dir = temp_dir("save");
    // The inner folder does not exist, so save must create the missing folders.
    auto path = dir / "io.kestrafel.app.desktop" / ".window-state.json";
    StateMap first { { "main", { 100, 200, 1, 2, 1, 2, false, true, true, false } } };
    ASSERT_TRUE(save(path, first));
    EXPECT_EQ(load(path), first);
    // Every member differs from the first state, so a field that was not rewritten would show.
    StateMap second { { "main", { 300, 400, 5, 6, 5, 6, true, false, false, true } } };
    ASSERT_TRUE(save(path, second));
    EXPECT_EQ(load(path), second);
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(path.parent_path()))
        ++entries;
    // A temporary file left beside the target would make this count 2.
    EXPECT_EQ(entries, 1);
    std::filesystem::remove_all(dir);
}

TEST(WindowStateFile, PathIsInTheApplicationSupportFolder)
{
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(file_path("io.kestrafel.app.desktop"),
              "/home/someone/Library/Application Support/io.kestrafel.app.desktop/.window-state.json");
}

TEST(WindowStateMonitorRule, ACornerOnAMonitorCounts)
{
    // Monitor a covers x 0 to 1920 and y 0 to 1080; b covers x 1920 to 4800 and y 0 to 1800.
    std::vector<Monitor> monitors { { "a", { 0, 0 }, { 1920, 1080 }, 1 }, { "b", { 1920, 0 }, { 2880, 1800 }, 2 } };
    struct Case {
        double x, y, w, h;
        bool expected;
    };
    // For -700, -500 with size 800 x 600, the bottom-right corner is at 100, 100, inside a. For
    // -900, -700 it is at -100, -100, and no corner falls on any monitor.
    const Case cases[] = {
        { 100, 100, 800, 600, true },      // inside the first
        { -700, -500, 800, 600, true },    // only the bottom-right corner on screen
        { 1919, 1079, 10, 10, true },      // top-left on the last pixel
        { 4800, 1800, 10, 10, false },     // right and bottom edges are exclusive
        { 5000, 100, 800, 600, false },    // right of every monitor
        { -900, -700, 800, 600, false },   // above and left of everything
        { 4700, 1700, 200, 200, true },    // top-left on b's last column
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(on_some_monitor(c.x, c.y, c.w, c.h, monitors), c.expected);
    }
}
