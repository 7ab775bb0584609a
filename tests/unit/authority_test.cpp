/*
 * Exercises the command-access pieces on small hand-made tables: splitting command names,
 * Authority::admit, and GrantOrigin and LabelPattern matching and compile errors. A grant is built
 * from an origin result and label pattern texts, and a request origin from a parsed URL; both
 * helpers throw if the text does not compile, so admit sees only well-formed input.
 */
#include "platform/bridge/authority.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::bridge::Authority;
using platform::bridge::CommandAccessTable;
using platform::bridge::CommandGrant;
using platform::bridge::GrantOrigin;
using platform::bridge::RequestOrigin;

struct NameCase {
    const char* name;
    std::optional<std::string> facility;
    std::string command;
};

TEST(CommandName, SplitsFacilityNamesAtTheFirstBar)
{
    // The prefix must be exactly "plugin:", lower case; then the facility runs to the first bar
    // and the command to the next, so "plugin:event|emit|extra" gives event and emit, and a name
    // with no bar gets an empty command.
    const NameCase cases[] = {
        { "show_main", std::nullopt, "show_main" },
        { "plugin:event|listen", "event", "listen" },
        { "plugin:window|start_dragging", "window", "start_dragging" },
        { "plugin:event|emit|extra", "event", "emit" },
        { "plugin:event", "event", "" },
        { "plugin:|emit", "", "emit" },
        { "plugin:", "", "" },
        { "Plugin:event|emit", std::nullopt, "Plugin:event|emit" },
        { "plugins:event|emit", std::nullopt, "plugins:event|emit" },
        { "", std::nullopt, "" },
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = platform::bridge::parse_command_name(c.name);
        // The facility is turned into an optional string so it compares with the expected value.
        EXPECT_EQ(parsed.facility ? std::optional<std::string>(*parsed.facility) : std::nullopt, c.facility);
        EXPECT_EQ(parsed.command, c.command);
    }
}

// Builds a grant from an origin result and window and web-view label texts; any part that fails to
// compile throws, so a bad pattern in test data stops the test.
CommandGrant grant(platform::Result<GrantOrigin> origin, std::vector<std::string_view> windows,
    std::vector<std::string_view> webviews = {})
{
    auto window_labels = platform::bridge::compile_label_patterns(windows);
    auto webview_labels = platform::bridge::compile_label_patterns(webviews);
    if (!origin || !window_labels || !webview_labels)
        throw std::runtime_error("a test pattern did not compile");
    return CommandGrant { .origin = std::move(*origin),
        .window_labels = std::move(*window_labels),
        .webview_labels = std::move(*webview_labels) };
}

// Remote request origin from URL text; a URL that does not parse throws.
RequestOrigin remote(const char* url)
{
    auto parsed = platform::url::URL::parse(url);
    if (!parsed)
        throw std::runtime_error(parsed.error().message());
    return RequestOrigin::remote(std::move(*parsed));
}

TEST(Authority, ADenyingGrantWhoseOriginMatchesRefusesWhateverTheLabels)
{
    CommandAccessTable table;
    table.allowed["save"].push_back(grant(GrantOrigin::local(), { "main" }));
    table.allowed["save"].push_back(grant(GrantOrigin::remote("https://example.com/*"), { "main" }));
    // This deny names window "elsewhere", not "main", yet the local request below is refused: a
    // deny applies once its origin matches. The remote request is untouched because the deny's
    // origin is local.
    table.denied["save"].push_back(grant(GrantOrigin::local(), { "elsewhere" }));
    Authority authority(std::move(table), {});

    EXPECT_FALSE(authority.admit("save", "main", "main", RequestOrigin::local()).has_value());
    auto admitted = authority.admit("save", "main", "main", remote("https://example.com/page"));
    ASSERT_TRUE(admitted.has_value());
    ASSERT_EQ(admitted->size(), 1u);
    EXPECT_EQ(admitted->front().origin.pattern_text(), "https://example.com/*");
}

TEST(Authority, KeepsEveryMatchingGrantInTableOrder)
{
    CommandAccessTable table;
    table.allowed["save"].push_back(grant(GrantOrigin::remote("https://example.com/*"), { "quick" }));
    table.allowed["save"].push_back(grant(GrantOrigin::remote("https://*.example.com/*"), { "main" }));
    table.allowed["save"].push_back(grant(GrantOrigin::remote("https://example.com/docs/*"), { "other" }, { "main" }));
    table.allowed["save"].push_back(grant(GrantOrigin::remote("https://example.com/*"), { "main" }));
    Authority authority(std::move(table), {});

    // For this request, grant 1 fails on its window label, grant 2 because "*.example.com" does
    // not take the bare host, grant 3 passes on its web-view label although its window is "other",
    // and grant 4 passes; the two that pass keep their table order.
    auto admitted = authority.admit("save", "main", "main", remote("https://example.com/docs/a?b#c"));
    ASSERT_TRUE(admitted.has_value());
    std::vector<std::string> patterns;
    for (const CommandGrant& g : *admitted)
        patterns.push_back(g.origin.pattern_text());
    // The third is admitted by its web-view label alone.
    EXPECT_EQ(patterns, (std::vector<std::string> { "https://example.com/docs/*", "https://example.com/*" }));
}

TEST(Authority, LabelPatternsAreGlobs)
{
    CommandAccessTable table;
    table.allowed["save"].push_back(grant(GrantOrigin::local(), { "quick-*" }));
    Authority authority(std::move(table), {});
    // "quick-*" takes "quick-1" but not "quick"; a web-view label of "quick-1" does not help,
    // since the grant holds only window patterns.
    EXPECT_TRUE(authority.admit("save", "quick-1", "x", RequestOrigin::local()).has_value());
    EXPECT_FALSE(authority.admit("save", "quick", "x", RequestOrigin::local()).has_value());
    EXPECT_FALSE(authority.admit("save", "main", "quick-1", RequestOrigin::local()).has_value());
}

struct PatternCase {
    const char* pattern;
    const char* url;
    bool matches;
};

TEST(GrantOrigin, PatternsWithoutQueryHashOrPathAcceptAnyOfThem)
{
    const PatternCase cases[] = {
        { "https://example.com/*", "https://example.com/a/b?c=d#e", true },
        { "https://example.com/*", "https://example.com:444/", false },
        { "https://example.com/*", "http://example.com/", false },
        { "https://example.com/*", "https://www.example.com/", false },
        { "https://example.com", "https://example.com/any/path?q#h", true },
        { "https://example.com/", "https://example.com/any/path", true },
        { "https://example.com/app", "https://example.com/app?q=1#h", true },
        { "https://example.com/app", "https://example.com/app/x", false },
        { "https://example.com/app?x=1", "https://example.com/app?x=1#h", true },
        { "https://example.com/app?x=1", "https://example.com/app?x=2", false },
        { "http://localhost:3000/*", "http://localhost:3000/", true },
        { "http://localhost:3000/*", "http://localhost/", false },
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.url);
        auto origin = GrantOrigin::remote(c.pattern);
        ASSERT_TRUE(origin) << origin.error().message();
        EXPECT_EQ(origin->matches(remote(c.url)), c.matches);
        // No remote pattern here matches a local request, and below, the local grant matches only
        // the local request.
        EXPECT_FALSE(origin->matches(RequestOrigin::local()));
    }
    EXPECT_FALSE(GrantOrigin::local().matches(remote("https://example.com/")));
    EXPECT_TRUE(GrantOrigin::local().matches(RequestOrigin::local()));
}

TEST(GrantOrigin, PatternsThatDoNotCompileFailWithTheirText)
{
    // Text without a scheme, the empty string included, is a relative pattern, refused since no
    // base URL is given.
    const std::pair<const char*, const char*> cases[] = {
        { "https://example.com/(", "invalid pattern" },
        { "https://exa mple.com/*", "invalid hostname" },
        { "/app/*", "relative pattern without a base URL" },
        { "example.com/*", "relative pattern without a base URL" },
        { "", "relative pattern without a base URL" },
    };
    for (auto [pattern, text] : cases) {
        SCOPED_TRACE(pattern);
        auto origin = GrantOrigin::remote(pattern);
        ASSERT_FALSE(origin.has_value());
        EXPECT_EQ(origin.error().message(), text);
    }
    // Label patterns are compiled too, and report their own errors.
    auto label = platform::bridge::LabelPattern::compile("[ab");
    ASSERT_FALSE(label.has_value());
    EXPECT_EQ(label.error().message(), "unclosed character class");
}

} // namespace
