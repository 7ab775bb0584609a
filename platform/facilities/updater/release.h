#pragma once

// The release JSON that the update feed answers with, and the choice of the
// package for this platform.

#include "platform/base/result.h"
#include "platform/base/semver.h"

#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::facilities::updater {

// The platform keys of the feed, tried in this order: operating system,
// architecture and bundle type joined by "-", then without the bundle type.
inline constexpr std::array<std::string_view, 2> PLATFORM_KEYS { "darwin-x86_64-app", "darwin-x86_64" };

struct PackageLocation {
    std::string url;
    std::string signature; // standard base64 of a minisign signature file
};

struct Release {
    SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // Present when the release has "platforms"; keys not ours are kept too.
    std::optional<std::map<std::string, PackageLocation>> platforms;
    // The top-level "url" and "signature"; set only when "platforms" is absent.
    std::optional<PackageLocation> package;
};

// Reads a release: "version" (or "name") with any number of leading "v", "notes",
// "pub_date" (RFC 3339), and "platforms" or the top-level "url" and "signature".
// Keys not listed are ignored; a null value counts as absent.
Result<Release> parse_release(const nlohmann::json&);

// The package for this platform: the first of PLATFORM_KEYS that "platforms" has,
// or the top-level location when "platforms" is absent.
Result<PackageLocation> package_for_platform(const Release&);

// Removes any number of leading "v" characters.
std::string_view strip_leading_v(std::string_view);

} // namespace platform::facilities::updater
