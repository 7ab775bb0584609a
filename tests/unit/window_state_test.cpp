// The window-state file format, its atomic save, and the monitor rule.

#include "platform/facilities/window_state/state_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace platform::facilities::window_state;
using platform::webview::Monitor;

namespace {

std::filesystem::path temp_dir(const char* tag)
{
    auto dir = std::filesystem::temp_directory_path() / ("kestrafel-ws-" + std::string(tag) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    return dir;
}

} // namespace

TEST(WindowStateFile, EncodesMembersInOrderWithTwoSpaces)
{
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
    EXPECT_EQ(decode(encode(states)), states);
}

TEST(WindowStateFile, MalformedFilesGiveNothing)
{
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
    EXPECT_TRUE(load(dir / "missing.json").empty());
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "bad.json") << "{\"main\": tru";
    EXPECT_TRUE(load(dir / "bad.json").empty());
    std::filesystem::remove_all(dir);
}

TEST(WindowStateFile, SaveCreatesTheFolderAndReplacesTheWholeFile)
{
    auto dir = temp_dir("save");
    auto path = dir / "io.kestrafel.app.desktop" / ".window-state.json";
    StateMap first { { "main", { 100, 200, 1, 2, 1, 2, false, true, true, false } } };
    ASSERT_TRUE(save(path, first));
    EXPECT_EQ(load(path), first);
    StateMap second { { "main", { 300, 400, 5, 6, 5, 6, true, false, false, true } } };
    ASSERT_TRUE(save(path, second));
    EXPECT_EQ(load(path), second);
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(path.parent_path()))
        ++entries;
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
    std::vector<Monitor> monitors { { "a", { 0, 0 }, { 1920, 1080 }, 1 }, { "b", { 1920, 0 }, { 2880, 1800 }, 2 } };
    struct Case {
        double x, y, w, h;
        bool expected;
    };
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
