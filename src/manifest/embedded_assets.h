#pragma once

// The EmbeddedAssetTable: the three embedded pages keyed by absolute path, each
// stored brotli-compressed when the program is built and expanded anew on every
// lookup. Nothing is cached.

#include "platform/webview/context.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace manifest {

struct EmbeddedAsset {
    std::string_view key; // "/index.html"
    std::string_view mime_type; // "text/html"
    std::span<const std::uint8_t> compressed;
};

// "/offline.html", "/icon.svg", "/index.html", in this order (generated from shell/).
extern const std::array<EmbeddedAsset, 3> EMBEDDED_ASSETS;

class EmbeddedAssetTable final : public platform::webview::Assets {
public:
    // Refers to `entries`, which must outlive the table (constant data).
    explicit EmbeddedAssetTable(std::span<const EmbeddedAsset> entries);

    // The expanded bytes of the entry whose key is exactly `key`; std::nullopt
    // when there is none or its stream does not expand. Any thread.
    std::optional<platform::webview::Asset> get(std::string_view key) const override;

    std::span<const EmbeddedAsset> entries() const { return m_entries; }

private:
    std::span<const EmbeddedAsset> m_entries;
};

// The table over EMBEDDED_ASSETS, as start-up hands it to the manifest.
std::unique_ptr<platform::webview::Assets> embedded_asset_table();

} // namespace manifest
