#include "platform/webview/asset_key.h"

#include "platform/webview/assets.h"

#include <array>
#include <utility>

namespace platform::webview {

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Unicode Standard §3.9, "U+FFFD Substitution of Maximal Subparts": each
// maximal subpart of an ill-formed sequence becomes one replacement character.
std::string utf8_lossy(std::string_view bytes)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            out += static_cast<char>(b0);
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            if (b0 == 0xE0)
                low = 0xA0;
            else if (b0 == 0xED)
                high = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            if (b0 == 0xF0)
                low = 0x90;
            else if (b0 == 0xF4)
                high = 0x8F;
        } else {
            out += replacement;
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j < length && i + j < bytes.size(); ++j) {
            auto b = static_cast<unsigned char>(bytes[i + j]);
            auto lo = j == 1 ? low : static_cast<unsigned char>(0x80);
            auto hi = j == 1 ? high : static_cast<unsigned char>(0xBF);
            if (b < lo || b > hi)
                break;
        }
        if (j == length)
            out.append(bytes.substr(i, length));
        else
            out += replacement;
        i += j;
    }
    return out;
}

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
    // URL Standard, "percent-decode": "%" and two hex digits give one byte;
    // anything else is copied.
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return utf8_lossy(bytes);
}

std::string asset_key(std::string_view request_url)
{
    auto url = request_url.substr(0, request_url.find_first_of("?#"));
    std::string_view path;
    if (url.size() > app_asset_origin.size() && url.starts_with(app_asset_origin))
        path = url.substr(app_asset_origin.size());
    if (path.ends_with('/'))
        path.remove_suffix(1);
    auto decoded = percent_decode_lossy(path);
    if (decoded.empty())
        decoded = "index.html";
    else if (decoded.front() == '/')
        decoded.erase(0, 1);
    if (decoded.starts_with('/'))
        return decoded;
    return "/" + decoded;
}

std::optional<FoundAsset> find_asset(const Assets& assets, std::string_view key)
{
    std::string k(key);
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
    for (auto [ext, type] : types)
        if (ext == extension)
            return std::string(type);
    return "application/octet-stream";
}

} // namespace platform::webview
