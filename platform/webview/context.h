#pragma once

// What the application object is built from: the product's identity, its
// configuration, the facility settings, the window icon, the embedded pages and
// the command-admission authority. The shell fills it at start-up (its manifest);
// the platform only reads it.

#include "platform/base/semver.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::bridge {
class Authority;
}

namespace platform::webview {

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct Config {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> main_binary_name;
    std::string frontend_dist;
    std::optional<std::string> dev_url;
    std::optional<std::string> csp;
    bool asset_protocol_enabled = false;
    std::vector<std::string> bundle_icons;
    // Facility name -> its JSON settings; each facility reads its own entry.
    std::map<std::string, nlohmann::json> plugins;
};

// A straight-alpha RGBA image referring to constant data.
struct Icon {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Asset {
    std::vector<std::uint8_t> bytes;
    std::string mime_type;
};

// The embedded pages, looked up by absolute path ("/index.html").
class Assets {
public:
    virtual ~Assets() = default;
    virtual std::optional<Asset> get(std::string_view key) const = 0;
};

struct Context {
    Config config;
    PackageInfo package;
    std::optional<Icon> default_window_icon;
    std::unique_ptr<Assets> assets;
    std::shared_ptr<bridge::Authority> authority;
};

} // namespace platform::webview
