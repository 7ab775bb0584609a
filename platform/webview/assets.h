#pragma once

// Where the framework serves the embedded pages: a URI scheme of the product's
// own, handled inside the UI process, under the loopback host name. The
// navigation policy and the command bridge's origin checks compare against these.

#include <string_view>

namespace platform::webview {

// The app-asset scheme. Registered on the web context as secure (pages served
// under it are a secure context) and CORS-enabled (their fetches may cross to
// the web application's origin).
inline constexpr std::string_view app_asset_scheme = "kestrafel-app";
// The host under which the scheme serves the pages.
inline constexpr std::string_view app_asset_host = "localhost";
// The origin of every embedded page, in its ASCII serialisation.
inline constexpr std::string_view app_asset_origin = "kestrafel-app://localhost";
// The host name under which the pages would be served over http(s). Nothing is
// served there on this platform, but the policy keeps it in-app, like the scheme.
inline constexpr std::string_view app_asset_http_host = "kestrafel.localhost";

} // namespace platform::webview
