#include "manifest/settings.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OriginScript, DefinesTheGlobalAsAStringLiteral)
{
    EXPECT_EQ(windows::origin_script(manifest::web_origin),
        "window.__KESTRAFEL_ORIGIN__ = \"" + std::string(manifest::web_origin) + "\";");
}

TEST(OriginScript, EscapesTheCharactersThatCannotStandInALiteral)
{
    struct Case {
        std::string origin;
        std::string literal;
    };
    for (auto& c : std::initializer_list<Case> {
             { "https://a.test", "\"https://a.test\"" },
             { "a\\b", "\"a\\\\b\"" },
             { "a\"b", "\"a\\\"b\"" },
             { "\t\r\n", "\"\\t\\r\\n\"" },
             { std::string("a\0b", 3), "\"a\\0b\"" },
             { "\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\"" },
             { "\xC2\x85", "\"\\u{85}\"" }, // a C1 control (NEXT LINE)
             { "\xC3\xA9\xE2\x80\xA8", "\"\xC3\xA9\xE2\x80\xA8\"" }, // other characters are copied
             { "", "\"\"" },
         }) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(windows::origin_script(c.origin), "window.__KESTRAFEL_ORIGIN__ = " + c.literal + ";");
    }
}

struct PlacementCase {
    platform::webview::Monitor monitor;
    double x;
    double y;
};

class QuickPlacement : public testing::TestWithParam<PlacementCase> { };

TEST_P(QuickPlacement, CentresA640PointWindowAQuarterDown)
{
    auto position = windows::quick_position(GetParam().monitor);
    EXPECT_DOUBLE_EQ(position.x, GetParam().x);
    EXPECT_DOUBLE_EQ(position.y, GetParam().y);
}

INSTANTIATE_TEST_SUITE_P(Table, QuickPlacement,
    testing::Values(
        // A 2880 x 1800 display at the origin with scale factor 2.
        PlacementCase { { "retina", { 0, 0 }, { 2880, 1800 }, 2 }, 400, 225 },
        // A 1920 x 1080 display to its right with scale factor 1.
        PlacementCase { { "external", { 2880, 0 }, { 1920, 1080 }, 1 }, 3520, 270 },
        // A monitor narrower than the window: the window overhangs both sides.
        PlacementCase { { "small", { 0, 100 }, { 600, 400 }, 1 }, -20, 200 }));

} // namespace
