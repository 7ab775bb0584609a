/*
 * Tests the form-urlencoded parser against the shared web-platform-tests data and the serializer
 * against fixed strings, then checks that the two round-trip. parse returns name and value pairs
 * in input order, with duplicates kept.
 */
#include "platform/url/form_urlencoded.h"
#include "url_test_data.h"

#include <gtest/gtest.h>

namespace form_urlencoded = platform::url::form_urlencoded;

namespace {

// web-platform-tests url/urlencoded-parser.any.js: every inline case.
TEST(FormUrlencodedTest, ParsesEveryCaseOfUrlencodedParserData)
{
    auto cases = url_test::load_wpt("urlencoded-parser-data.json");
    // Guards against a missing or short data file, which would let the loop pass without checking
    // anything.
    ASSERT_GT(cases.size(), 30u);
    for (const auto& test : cases) {
        SCOPED_TRACE(test["input"].dump());
        form_urlencoded::NameValueList expected;
        // Each expected pair is a two-element array holding name, then value.
        for (const auto& pair : test["output"])
            expected.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
        EXPECT_EQ(form_urlencoded::parse(test["input"].get<std::string>()), expected);
    }
}

TEST(FormUrlencodedTest, SerialisesWithPlusAndUpperCaseEscapes)
{
    // Space as "+"; every byte but A-Z, a-z, 0-9, "*", "-", "." and "_" escaped.
    EXPECT_EQ(form_urlencoded::serialize(
                  { { "provider", "apple" }, { "challenge", "a b+c/d~e*f-g.h_i" }, { "redirect", "" } }),
        "provider=apple&challenge=a+b%2Bc%2Fd%7Ee*f-g.h_i&redirect=");
    // Each byte of a multi-byte UTF-8 sequence is escaped on its own, in upper-case hex.
    EXPECT_EQ(form_urlencoded::serialize({ { "caf\xC3\xA9", "\xF0\x9F\x9A\xB2" } }), "caf%C3%A9=%F0%9F%9A%B2");
    EXPECT_EQ(form_urlencoded::serialize({}), "");
    // serialize_string escapes a single string by the same rule, so !, ', (, ), ~, & and = are
    // escaped and the space becomes +.
    EXPECT_EQ(form_urlencoded::serialize_string("!'()~ &="), "%21%27%28%29%7E+%26%3D");
}

TEST(FormUrlencodedTest, RoundTripsDeepLinkQueries)
{
    // Values holding +, space, % and the separators survive the round trip, and the repeated name
    // keeps its position.
    form_urlencoded::NameValueList pairs { { "code", "a+b c%d&e=f" }, { "state", "" }, { "code", "second" } };
    EXPECT_EQ(form_urlencoded::parse(form_urlencoded::serialize(pairs)), pairs);
    // The empty piece between && is skipped, giving three pairs: code with an empty value, error,
    // and an empty name with value x.
    auto parsed = form_urlencoded::parse("code=&error=access_denied&&=x");
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0], std::make_pair(std::string("code"), std::string()));
    EXPECT_EQ(parsed[2], std::make_pair(std::string(), std::string("x")));
}

} // namespace
