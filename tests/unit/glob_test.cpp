/*
 * Covers Glob, which compiles a pattern once and then matches labels against it. A match must
 * cover the whole text and is case-sensitive. compile fails on unclosed brackets and on invalid
 * UTF-8, and pattern gives back the text the glob was compiled from.
 */
#include "platform/url/glob.h"

#include <gtest/gtest.h>

using platform::url::Glob;

namespace {

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

class GlobTest : public testing::TestWithParam<GlobCase> { };

TEST_P(GlobTest, MatchesLabels)
{
    const auto& test = GetParam();
    auto glob = Glob::compile(test.pattern);
    ASSERT_TRUE(glob.has_value()) << glob.error().message();
    EXPECT_EQ(glob->matches(test.text), test.matches);
    // The compiled glob keeps its source text unchanged.
    EXPECT_EQ(glob->pattern(), test.pattern);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlobTest,
    testing::Values(GlobCase { "main", "main", true }, GlobCase { "main", "Main", false },
        GlobCase { "main", "main2", false }, GlobCase { "quick", "quic", false }, GlobCase { "", "", true },
        GlobCase { "", "x", false }, GlobCase { "*", "", true }, GlobCase { "*", "anything at all", true },
        GlobCase { "win-*", "win-", true }, GlobCase { "win-*", "win-42", true }, GlobCase { "win-*", "wim-42", false },
        GlobCase { "*-quick", "main-quick", true }, GlobCase { "a*b*c", "a-b-b-c", true },
        GlobCase { "a*b*c", "a-b-b-", false }, GlobCase { "**", "xyz", true }, GlobCase { "?", "x", true },
        GlobCase { "?", "", false }, GlobCase { "?", "\xC3\xA9", true }, GlobCase { "??", "\xC3\xA9", false },
        GlobCase { "[mq]*", "main", true }, GlobCase { "[mq]*", "quick", true }, GlobCase { "[mq]*", "other", false },
        GlobCase { "tab[0-9]", "tab7", true }, GlobCase { "tab[0-9]", "tabx", false },
        GlobCase { "tab[!0-9]", "tabx", true }, GlobCase { "tab[^0-9]", "tab7", false }, GlobCase { "[]]", "]", true },
        GlobCase { "[!]]", "]", false }, GlobCase { "[a-]", "-", true }, GlobCase { "*[.]log", "app.log", true },
        GlobCase { "*[.]log", "applog", false },
        // A reversed range holds nothing, as in fnmatch.
        GlobCase { "[z-a]", "a", false }, GlobCase { "[z-a]", "m", false }, GlobCase { "[z-a]", "z", false },
        GlobCase { "[!z-a]", "m", true }, GlobCase { "[z-ab]", "b", true }, GlobCase { "[z-ab]", "m", false }));

TEST(GlobTest, RefusesBrokenPatterns)
{
    // An unclosed class at the end and one opened at the start and never closed report the same
    // text.
    EXPECT_EQ(Glob::compile("main[").error().message(), "unclosed character class");
    EXPECT_EQ(Glob::compile("[abc").error().message(), "unclosed character class");
    // A lone lead byte with no continuation byte is refused at compile time, not at match time.
    EXPECT_EQ(Glob::compile("\xC3").error().message(), "invalid UTF-8 in glob");
}

} // namespace
