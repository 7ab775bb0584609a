#include "platform/webview/asset_key.h"
#include "platform/webview/assets.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace platform::webview;

class MapAssets final : public Assets {
public:
    using Map = std::map<std::string, std::string, std::less<>>;
    explicit MapAssets(Map entries)
        : m_entries(std::move(entries))
    {
    }
    std::optional<Asset> get(std::string_view key) const override
    {
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            return std::nullopt;
        return Asset { std::vector<std::uint8_t>(it->second.begin(), it->second.end()), "" };
    }

private:
    std::map<std::string, std::string, std::less<>> m_entries;
};

const MapAssets table(
    MapAssets::Map { { "/offline.html", "offline" }, { "/icon.svg", "icon" }, { "/index.html", "index" } });

struct KeyCase {
    std::string url;
    std::string key; // the key the path turns into
    std::string served; // the entry that answers it
};

std::ostream& operator<<(std::ostream& out, const KeyCase& c) { return out << c.url; }

class PathToKey : public testing::TestWithParam<KeyCase> { };

TEST_P(PathToKey, ServesTheFirstEntryThatExists)
{
    const auto& c = GetParam();
    auto key = asset_key(c.url);
    EXPECT_EQ(key, c.key);
    auto found = find_asset(table, key);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key, c.served);
}

const std::string origin(app_asset_origin);

INSTANTIATE_TEST_SUITE_P(Table, PathToKey,
    testing::Values(
        // The bare origin and "/" are the start page.
        KeyCase { origin, "/index.html", "/index.html" }, KeyCase { origin + "/", "/index.html", "/index.html" },
        KeyCase { origin + "/index.html", "/index.html", "/index.html" },
        // Without the extension, with a trailing slash, with an encoded full stop.
        KeyCase { origin + "/offline", "/offline", "/offline.html" },
        KeyCase { origin + "/icon.svg/", "/icon.svg", "/icon.svg" },
        KeyCase { origin + "/offline%2Ehtml", "/offline.html", "/offline.html" },
        KeyCase { origin + "/offline%2ehtml", "/offline.html", "/offline.html" },
        // A query or a fragment does not change the file.
        KeyCase { origin + "/offline.html?retry=1", "/offline.html", "/offline.html" },
        KeyCase { origin + "/offline.html#top", "/offline.html", "/offline.html" },
        KeyCase { origin + "/offline.html?a=1#b/c", "/offline.html", "/offline.html" },
        KeyCase { origin + "?x=/icon.svg", "/index.html", "/index.html" },
        // A name of no file shows the start page.
        KeyCase { origin + "/missing", "/missing", "/index.html" }, KeyCase { origin + "/dir/", "/dir", "/index.html" },
        KeyCase { origin + "/OFFLINE.HTML", "/OFFLINE.HTML", "/index.html" },
        KeyCase { origin + "/a%2Fb", "/a/b", "/index.html" },
        // Only the first "/" is dropped before the key's own is added.
        KeyCase { origin + "//icon.svg", "/icon.svg", "/icon.svg" },
        KeyCase { origin + "///icon.svg", "//icon.svg", "/index.html" },
        // Invalid UTF-8 becomes U+FFFD; a "%" without two hex digits stays.
        KeyCase { origin + "/%FF", "/\xEF\xBF\xBD", "/index.html" },
        KeyCase { origin + "/%C3%A9", "/\xC3\xA9", "/index.html" }, KeyCase { origin + "/%zz", "/%zz", "/index.html" },
        KeyCase { origin + "/100%", "/100%", "/index.html" },
        // A URL that is not under the app-asset origin has an empty path.
        KeyCase { "https://example.com/offline.html", "/index.html", "/index.html" },
        KeyCase { "", "/index.html", "/index.html" }));

TEST(PathToKey, FindsNothingWhenNotEvenTheStartPageExists)
{
    MapAssets empty(MapAssets::Map { { "/icon.svg", "icon" } });
    EXPECT_FALSE(find_asset(empty, "/offline.html"));
    EXPECT_TRUE(find_asset(empty, "/icon.svg"));
}

TEST(PathToKey, FindsTheDirectoryIndexBeforeTheStartPage)
{
    MapAssets nested(MapAssets::Map { { "/index.html", "index" }, { "/docs/index.html", "docs" } });
    EXPECT_EQ(find_asset(nested, asset_key(origin + "/docs/"))->key, "/docs/index.html");
}

TEST(PercentDecodeLossy, ReplacesEachMaximalInvalidSubpart)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    for (auto& c : std::initializer_list<Case> {
             { "%E2%82%AC", "\xE2\x82\xAC" }, // a whole three-byte sequence
             { "%E2%82", fffd }, // truncated: one replacement
             { "%E2%82x", fffd + "x" },
             { "%C0%AF", fffd + fffd }, // overlong: each byte
             { "%ED%A0%80", fffd + fffd + fffd }, // a surrogate
             { "%F4%90%80%80", fffd + fffd + fffd + fffd },
             { "a%20b", "a b" },
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(percent_decode_lossy(c.in), c.out);
    }
}

TEST(ContentType, TakesTheTablesTypeElseTheExtensions)
{
    EXPECT_EQ(content_type_for(FoundAsset { "/index.html", { {}, "text/html" } }), "text/html");
    EXPECT_EQ(content_type_for(FoundAsset { "/x.svg", { {}, "" } }), "image/svg+xml");
    EXPECT_EQ(content_type_for(FoundAsset { "/app.js", { {}, "" } }), "text/javascript");
    EXPECT_EQ(content_type_for(FoundAsset { "/blob", { {}, "" } }), "application/octet-stream");
}

} // namespace
