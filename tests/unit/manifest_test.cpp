/*
 * Checks the shell manifest that build_manifest assembles, along with the constant settings and
 * window icon it draws on. Every manifest test goes through built_manifest. It hands
 * build_manifest an asset source that finds nothing and can report that source's address, so a
 * test can check that the same object comes back. The settings tests decode the update public key
 * with base64_decode and check its line and byte layout, not only that the text is base64.
 */
#include "manifest/catalogues.h"
#include "manifest/manifest.h"
#include "manifest/settings.h"
#include "manifest/window_icon.h"
#include "platform/bridge/authority.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Answers every lookup with nothing; the manifest tests need only this source's identity, not its
// contents.
class NoAssets final : public platform::webview::Assets {
public:
    std::optional<platform::webview::Asset> get(std::string_view) const override { return std::nullopt; }
};

// assets_seen is written before ownership moves into build_manifest, since the unique_ptr is empty
// after the move.
manifest::ShellManifest built_manifest(platform::webview::Assets** assets_seen = nullptr)
{
    auto assets = std::make_unique<NoAssets>();
    if (assets_seen)
        *assets_seen = assets.get();
    auto manifest = manifest::build_manifest(std::move(assets));
    if (!manifest)
        ADD_FAILURE() << manifest.error().message();
    return std::move(*manifest);
}

std::string base64_decode(std::string_view text)
{
    // Decoded bytes never outnumber the characters, so a buffer the size of the text is enough; it
    // is shrunk to the length libsodium reports.
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
            nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL_NO_PADDING)
        != 0) {
        ADD_FAILURE() << "not base64 without padding: " << text;
        return {};
    }
    bytes.resize(length);
    return bytes;
}

TEST(Manifest, IdentityHasEmptyAuthorsAndDescriptionAndTheParsedVersion)
{
    auto manifest = built_manifest();
    const auto& package = manifest.package;
    EXPECT_EQ(package.name, "Kestrafel");
    EXPECT_EQ(package.version, *platform::SemVer::parse("1.0.10"));
    EXPECT_EQ(package.version.major, 1u);
    EXPECT_EQ(package.version.minor, 0u);
    EXPECT_EQ(package.version.patch, 10u);
    EXPECT_EQ(package.version.pre_release, "");
    EXPECT_EQ(package.version.build, "");
    EXPECT_EQ(package.authors, "");
    EXPECT_EQ(package.description, "");
    EXPECT_EQ(package.package_name, "kestrafel-desktop");
    EXPECT_EQ(package.package_name.size(), 17u);
}

TEST(Manifest, ConfigurationCarriesTheProductAndPackagingValues)
{
    auto manifest = built_manifest();
    const auto& config = manifest.config;
    EXPECT_EQ(config.product_name, "Kestrafel");
    EXPECT_EQ(config.version, "1.0.10");
    EXPECT_EQ(config.identifier, manifest::app_identifier);
    EXPECT_FALSE(config.main_binary_name.has_value());
    EXPECT_EQ(config.frontend_dist, "../shell");
    EXPECT_FALSE(config.dev_url.has_value());
    EXPECT_FALSE(config.csp.has_value());
    EXPECT_FALSE(config.asset_protocol_enabled);
    EXPECT_EQ(config.bundle_icons,
        (std::vector<std::string> {
            "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico" }));
}

TEST(Manifest, FacilitySettingsHoldExactlyDeepLinkAndUpdater)
{
    auto manifest = built_manifest();
    const auto& plugins = manifest.config.plugins;
    ASSERT_EQ(plugins.size(), 2u);
    EXPECT_EQ(plugins.begin()->first, "deep-link");
    EXPECT_EQ(plugins.at("deep-link"), nlohmann::json::parse(R"({"desktop":{"schemes":["kestrafel"]}})"));
    const auto& updater = plugins.at("updater");
    ASSERT_EQ(updater.size(), 2u);
    EXPECT_EQ(updater.at("endpoints"), nlohmann::json::array({ std::string(manifest::update_endpoint) }));
    EXPECT_EQ(updater.at("pubkey"), std::string(manifest::update_public_key));
}

TEST(Manifest, CarriesTheAuthorityAssetsAndIconByReference)
{
    platform::webview::Assets* assets = nullptr;
    auto manifest = built_manifest(&assets);
    EXPECT_EQ(manifest.assets.get(), assets);
    ASSERT_NE(manifest.authority, nullptr);
    EXPECT_TRUE(manifest.authority->app_commands_checked());
    EXPECT_EQ(manifest.authority->table().allowed.size(), 16u);
    EXPECT_EQ(manifest.authority->catalogues().size(), 18u);

    ASSERT_TRUE(manifest.default_window_icon.has_value());
    const auto& icon = *manifest.default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 x 32 pixels at four RGBA bytes each is 4096 bytes; equal data() pointers show the icon
    // refers to WINDOW_ICON_RGBA.
    EXPECT_EQ(icon.rgba.size(), 4096u);
    EXPECT_EQ(icon.rgba.data(), manifest::WINDOW_ICON_RGBA.data());
}

TEST(Manifest, WindowIconIsALogoOnATransparentBackground)
{
    const auto& rgba = manifest::WINDOW_ICON_RGBA;
    ASSERT_EQ(rgba.size(), 4096u);
    // Pixels are row-major with alpha as the fourth byte, so (16, 4) reads offset (4 * 32 + 16) *
    // 4 + 3 = 579.
    auto alpha = [&](int x, int y) { return rgba[(y * 32 + x) * 4 + 3]; };
    for (auto [x, y] : { std::pair { 0, 0 }, { 31, 0 }, { 0, 31 }, { 31, 31 } })
        EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
    EXPECT_EQ(alpha(16, 4), 255);
    EXPECT_EQ(alpha(16, 16), 255);
}

TEST(Settings, WebOriginTakesAPathWithExactlyOneSlash)
{
    EXPECT_FALSE(manifest::web_origin.ends_with('/'));
    // Appending a path after a single slash must give the https URL of web_host, so web_origin has
    // no trailing slash.
    EXPECT_EQ(std::string(manifest::web_origin) + "/app", "https://" + std::string(manifest::web_host) + "/app");
    EXPECT_FALSE(manifest::dev_origin.ends_with('/'));
}

TEST(Settings, UpdatePublicKeyIsAMinisignKeyFileWhoseCommentNamesItsKeyId)
{
    // 152 unpadded base64 characters decode to 152 * 3 / 4 = 114 bytes: a comment line and a key
    // line, each ending in a newline.
    ASSERT_EQ(manifest::update_public_key.size(), 152u);
    std::string file = base64_decode(manifest::update_public_key);
    ASSERT_EQ(file.size(), 114u);

    ASSERT_TRUE(file.ends_with('\n'));
    auto first_end = file.find('\n');
    std::string comment = file.substr(0, first_end);
    // The - 2 leaves out both the newline after the comment and the key line's own final newline.
    std::string key_line = file.substr(first_end + 1, file.size() - first_end - 2);
    ASSERT_EQ(key_line.find('\n'), std::string::npos) << "more than two lines";

    ASSERT_GE(comment.size(), 16u);
    std::string hex = comment.substr(comment.size() - 16);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;

    ASSERT_EQ(key_line.size(), 56u);
    // The key line keeps its '=' padding, so it is stripped before the unpadded decoder runs. The
    // 56 characters hold 42 bytes: a two-byte algorithm tag, an eight-byte key id and 32 more
    // bytes.
    std::string key = base64_decode(key_line.substr(0, key_line.find_last_not_of('=') + 1));
    ASSERT_EQ(key.size(), 42u);
    EXPECT_EQ(key.substr(0, 2), "Ed");
    std::uint64_t id = 0;
    // The key id sits little-endian in bytes 2 to 9, so the loop starts from the last of them to
    // build the number most significant byte first.
    for (int i = 7; i >= 0; --i)
        id = (id << 8) | static_cast<unsigned char>(key[2 + i]);
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016llX", static_cast<unsigned long long>(id));
    EXPECT_EQ(hex, expected);
}

} // namespace
