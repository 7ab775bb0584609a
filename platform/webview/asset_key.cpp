/*
 * Maps an app-asset request to an embedded entry and its content type. asset_key reduces the
 * request URL to a decoded key with a leading "/", find_asset tries that key and then fallbacks
 * that end at "/index.html", and content_type_for takes the entry's own MIME type or guesses one
 * from its extension. The type comes from the key that find_asset returns, not from the requested
 * path. So "/about" served by "/about.html" is sent as text/html.
 */
#include "platform/webview/asset_key.h"

#include "platform/url/percent_encoding.h"
#include "platform/url/unicode.h"
#include "platform/webview/assets.h"

#include <array>
#include <utility>

namespace platform::webview {

namespace {

// Only the last path segment is searched for a dot, so "/a.b/c" has no extension; a name with no
// dot gives an empty view, which matches no table row.
std::string_view extension_of(std::string_view key)
{
    auto slash = key.rfind('/');
    auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view {} : name.substr(dot + 1);
}

} // namespace

std::string percent_decode_lossy(std::string_view text)
{
    // URL Standard, "percent-decode", then the Encoding Standard's UTF-8 decode:
    // each maximal ill-formed subpart becomes U+FFFD.
    return url::unicode::decode_without_bom(url::percent_decode(text));
}

std::string asset_key(std::string_view request_url)
{
    auto url = request_url.substr(0, request_url.find_first_of("?#"));
    std::string_view path;
    // A URL that is exactly the origin, or has another origin, leaves the path empty and so maps
    // to "/index.html".
    if (url.size() > app_asset_origin.size() && url.starts_with(app_asset_origin))
        path = url.substr(app_asset_origin.size());
    if (path.ends_with('/'))
        path.remove_suffix(1);
    auto decoded = percent_decode_lossy(path);
    if (decoded.empty())
        decoded = "index.html";
    else if (decoded.front() == '/')
        decoded.erase(0, 1);
    // Only one leading slash was dropped above, so "//x" still starts with "/" and is returned as
    // "/x" rather than "//x".
    if (decoded.starts_with('/'))
        return decoded;
    return "/" + decoded;
}

std::optional<FoundAsset> find_asset(const Assets& assets, std::string_view key)
{
    std::string k(key);
    // The last candidate does not depend on the key, so whenever the table holds "/index.html",
    // every request that matches nothing else is answered by it.
    for (auto candidate : { k, k + ".html", k + "/index.html", std::string("/index.html") }) {
        if (auto asset = assets.get(candidate))
            return FoundAsset { std::move(candidate), std::move(*asset) };
    }
    return std::nullopt;
}

std::string content_type_for(const FoundAsset& found)
{
    if (!found.asset.mime_type.empty())
        return found.asset.mime_type;
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types { {
        { "html", "text/html" },
        { "htm", "text/html" },
        { "js", "text/javascript" },
        { "mjs", "text/javascript" },
        { "css", "text/css" },
        { "json", "application/json" },
        { "svg", "image/svg+xml" },
        { "png", "image/png" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "ico", "image/vnd.microsoft.icon" },
        { "woff2", "font/woff2" },
        { "wasm", "application/wasm" },
        { "txt", "text/plain" },
    } };
    auto extension = extension_of(found.key);
    // Extensions are compared as written, so "PNG" matches no row and falls to the default below.
    for (auto [ext, type] : types)
        if (ext == extension)
            return std::string(type);
    return "application/octet-stream";
}

} // namespace platform::webview
