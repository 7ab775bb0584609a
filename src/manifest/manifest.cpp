/*
 * Assembles the start-up manifest. It fills the webview configuration from compile-time constants
 * and settings values, then adds the parsed package identity, an Authority built from the access
 * table and the catalogues, the window icon and the taken-over assets. Each fallible step returns
 * its error at once, so a partly filled manifest is never handed out. On such a failure the assets
 * are destroyed along with the local manifest.
 */
#include "manifest/manifest.h"

#include "manifest/access_table.h"
#include "manifest/catalogues.h"
#include "manifest/settings.h"
#include "manifest/window_icon.h"
#include "platform/bridge/authority.h"

#include <string>
#include <utility>

namespace manifest {

using platform::Result;

Result<PackageIdentity> package_identity()
{
    auto version = platform::SemVer::parse(VERSION);
    if (!version)
        return std::move(version).error();
    return PackageIdentity {
        .name = std::string(PRODUCT_NAME),
        .version = std::move(*version),
        .authors = {},
        .description = {},
        .package_name = std::string(PACKAGE_NAME),
    };
}

Result<ShellManifest> build_manifest(std::unique_ptr<platform::webview::Assets> assets)
{
    ShellManifest manifest;

    platform::webview::Config& config = manifest.config;
    config.product_name = PRODUCT_NAME;
    config.version = VERSION;
    config.identifier = app_identifier;
    // The pages are taken from this folder, relative to the manifest's sources,
    // when the program is built.
    config.frontend_dist = "../shell";
    config.bundle_icons = {
        "icons/32x32.png",
        "icons/128x128.png",
        "icons/128x128@2x.png",
        "icons/icon.icns",
        "icons/icon.ico",
    };
    // Registers the desktop deep-link plugin for the "kestrafel" scheme, the same scheme that
    // oauth::parse_deep_link accepts.
    config.plugins.emplace(
        "deep-link", nlohmann::json { { "desktop", { { "schemes", nlohmann::json::array({ "kestrafel" }) } } } });
    config.plugins.emplace("updater",
        nlohmann::json {
            { "endpoints", nlohmann::json::array({ update_endpoint }) }, { "pubkey", update_public_key } });

    auto identity = package_identity();
    if (!identity)
        return std::move(identity).error();
    manifest.package = std::move(*identity);

    // build_catalogues returns a plain value here; only the access table can fail. Both are moved
    // into a shared Authority.
    auto catalogues = build_catalogues();
    auto table = build_access_table();
    if (!table)
        return std::move(table).error();
    manifest.authority = std::make_shared<platform::bridge::Authority>(std::move(*table), std::move(catalogues));

    manifest.default_window_icon = window_icon();
    manifest.assets = std::move(assets);
    return manifest;
}

} // namespace manifest
