#pragma once

// The compiled-in application manifest: identity, configuration, facility
// settings, window icon, embedded pages and the command-admission authority,
// assembled once at start-up and handed to the application object.

#include "platform/base/result.h"
#include "platform/webview/context.h"

#include <memory>
#include <string_view>

namespace manifest {

using ShellManifest = platform::webview::Context;
using PackageIdentity = platform::webview::PackageInfo;

inline constexpr std::string_view PRODUCT_NAME = "Kestrafel";
inline constexpr std::string_view VERSION = "1.0.10";
inline constexpr std::string_view PACKAGE_NAME = "kestrafel-desktop";

// The product's identity, with VERSION parsed as a semantic version; fails with
// the parser's text when it does not parse.
platform::Result<PackageIdentity> package_identity();

// Assembles the manifest around the embedded pages, which it takes over. Fails
// only when the version text does not parse or a pattern of the access table
// does not compile. Any single thread; the result is then read-only.
platform::Result<ShellManifest> build_manifest(std::unique_ptr<platform::webview::Assets> assets);

} // namespace manifest
