/*
 * Exercises the compiled-in table of compressed pages. EMBEDDED_ASSETS lists the entries in a
 * fixed order, and embedded_asset_table wraps them in a lookup whose get expands an entry's
 * compressed bytes on request. Expanded pages are compared byte for byte with the files under
 * KESTRAFEL_SHELL_DIR; the start page is compared after its origin marker is replaced by
 * manifest::web_origin. A key that does not match exactly, or a stream that does not expand, makes
 * get return nothing.
 */
#include "manifest/embedded_assets.h"
#include "manifest/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Reads the whole file as bytes; a file that cannot be opened yields the empty string, so the
// comparison then fails instead of the test stopping.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Copies an asset's bytes into a string so they compare directly with the file text.
std::string text(const platform::webview::Asset& asset) { return { asset.bytes.begin(), asset.bytes.end() }; }

TEST(EmbeddedAssetTable, HoldsExactlyThePagesInTheirOrder)
{
    ASSERT_EQ(manifest::EMBEDDED_ASSETS.size(), 3u);
    EXPECT_EQ(manifest::EMBEDDED_ASSETS[0].key, "/offline.html");
    EXPECT_EQ(manifest::EMBEDDED_ASSETS[1].key, "/icon.svg");
    EXPECT_EQ(manifest::EMBEDDED_ASSETS[2].key, "/index.html");
}

TEST(EmbeddedAssetTable, ExpandsEachPageToItsSourceWithItsType)
{
    auto table = manifest::embedded_asset_table();
    struct Case {
        std::string key;
        std::string file;
        std::string type;
    };
    for (auto& c : std::initializer_list<Case> {
             { "/offline.html", "offline.html", "text/html" }, { "/icon.svg", "icon.svg", "image/svg+xml" } }) {
        SCOPED_TRACE(c.key);
        auto asset = table->get(c.key);
        ASSERT_TRUE(asset);
        EXPECT_EQ(text(*asset), read_file(KESTRAFEL_SHELL_DIR "/" + c.file));
        EXPECT_EQ(asset->mime_type, c.type);
    }
}

TEST(EmbeddedAssetTable, WritesTheWebOriginIntoTheStartPage)
{
    auto asset = manifest::embedded_asset_table()->get("/index.html");
    ASSERT_TRUE(asset);
    auto page = text(*asset);
    auto source = read_file(KESTRAFEL_SHELL_DIR "/index.html");
    auto placeholder = source.find("@KESTRAFEL_WEB_ORIGIN@");
    ASSERT_NE(placeholder, std::string::npos);
    // 22 is the length of "@KESTRAFEL_WEB_ORIGIN@", so exactly the marker's first occurrence is
    // swapped for the origin.
    source.replace(placeholder, 22, manifest::web_origin);
    EXPECT_EQ(page, source);
    EXPECT_EQ(asset->mime_type, "text/html");
}

TEST(EmbeddedAssetTable, MatchesKeysExactly)
{
    auto table = manifest::embedded_asset_table();
    // Lookup is case-sensitive and exact: no slash is added or trimmed, no extension is guessed,
    // and the empty key is missing too.
    for (auto key : { "/INDEX.HTML", "index.html", "/index.html/", "/index", "" }) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(table->get(key));
    }
}

TEST(EmbeddedAssetTable, CountsAStreamThatDoesNotExpandAsMissing)
{
    static constexpr std::uint8_t garbage[] = { 0xff, 0xff, 0xff, 0xff, 0x00, 0x01 };
    // The first half of a real stream, valid at its start but cut off, so get must return nothing
    // rather than a partial page.
    auto truncated = manifest::EMBEDDED_ASSETS[0].compressed.first(manifest::EMBEDDED_ASSETS[0].compressed.size() / 2);
    const manifest::EmbeddedAsset entries[] = {
        { "/garbage", "text/plain", garbage },
        { "/truncated", "text/html", truncated },
        { "/empty", "text/plain", {} },
    };
    // A table over these three local entries only, so the real table plays no part in the results.
    manifest::EmbeddedAssetTable table(entries);
    EXPECT_FALSE(table.get("/garbage"));
    EXPECT_FALSE(table.get("/truncated"));
    EXPECT_FALSE(table.get("/empty"));
}

} // namespace
