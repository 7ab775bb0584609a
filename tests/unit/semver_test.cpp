// Semantic versions: strict parsing and the precedence of semver.org 2.0.0 §11.

#include "platform/base/semver.h"

#include <gtest/gtest.h>

using platform::SemVer;

TEST(SemVer, PrecedenceFollowsSemverOrgExamples)
{
    // semver.org §11.4, extended with numeric fields and this product's versions.
    const char* ascending[] = { "0.9.9", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
        "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.9", "1.0.10", "1.0.11-0", "1.0.11-beta.1",
        "1.0.11", "1.2.0", "2.0.0", "10.0.0" };
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        auto lower = SemVer::parse(ascending[i]);
        auto higher = SemVer::parse(ascending[i + 1]);
        // ASSERT rather than EXPECT because the comparisons below dereference both results.
        ASSERT_TRUE(lower && higher);
        EXPECT_LT(*lower, *higher);
        EXPECT_GT(*higher, *lower);
        EXPECT_NE(*lower, *higher);
    }
}

TEST(SemVer, BuildMetadataDoesNotCountAndRoundTrips)
{
    auto with_build = SemVer::parse("1.0.11-rc.1+build.5");
    ASSERT_TRUE(with_build);
    EXPECT_EQ(with_build->pre_release, "rc.1");
    EXPECT_EQ(with_build->build, "build.5");
    EXPECT_EQ(with_build->to_string(), "1.0.11-rc.1+build.5");
    // Equality ignores build metadata even though to_string keeps it.
    EXPECT_EQ(*with_build, *SemVer::parse("1.0.11-rc.1"));
    // The largest unsigned 64-bit value parses as a major version; one more is refused in the next
    // test.
    EXPECT_EQ(SemVer::parse("18446744073709551615.0.0")->major, 18446744073709551615ull);
}

TEST(SemVer, MalformedTextsAreRefusedWithTheReason)
{
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        { "v1.0.0", "invalid numeric component" },
        { "1.0", "expected MAJOR.MINOR.PATCH" },
        { "1.0.0.0", "expected MAJOR.MINOR.PATCH" },
        { "01.0.0", "invalid numeric component" },
        { "1.0.0-", "empty pre-release identifier" },
        { "1.0.0-a..b", "empty pre-release identifier" },
        { "1.0.0-01", "leading zero in numeric pre-release identifier" },
        { "1.0.0-a_b", "invalid character in pre-release" },
        { "1.0.0+", "empty build identifier" },
        { "1.0.0+a+b", "invalid character in build metadata" },
        { "18446744073709551616.0.0", "invalid numeric component" },
        { "", "expected MAJOR.MINOR.PATCH" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = SemVer::parse(c.text);
        ASSERT_FALSE(parsed);
        // Every message is the fixed prefix, the quoted input and the reason. A leading v, a
        // leading zero and an overflowing field all give the same numeric-component reason.
        EXPECT_EQ(parsed.error().message(), std::string("invalid semantic version \"") + c.text + "\": " + c.reason);
    }
}
