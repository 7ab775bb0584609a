/*
 * Serves the compiled-in pages by linear search over a borrowed span of entries, expanding the
 * matching entry's brotli stream anew on each call.
 */
#include "manifest/embedded_assets.h"

#include "platform/webview/brotli.h"

#include <string>

namespace manifest {

EmbeddedAssetTable::EmbeddedAssetTable(std::span<const EmbeddedAsset> entries)
    : m_entries(entries)
{
}

std::optional<platform::webview::Asset> EmbeddedAssetTable::get(std::string_view key) const
{
    for (auto& entry : m_entries) {
        if (entry.key != key)
            continue;
        // The first entry with an equal key decides: if its stream fails to expand, the result is
        // nullopt and later entries are not tried.
        auto bytes = platform::webview::brotli_decompress(entry.compressed);
        if (!bytes)
            return std::nullopt;
        return platform::webview::Asset { std::move(*bytes), std::string(entry.mime_type) };
    }
    return std::nullopt;
}

std::unique_ptr<platform::webview::Assets> embedded_asset_table()
{
    return std::make_unique<EmbeddedAssetTable>(EMBEDDED_ASSETS);
}

} // namespace manifest
