#pragma once

// The path-to-key rule of the app-asset scheme: which entry of the embedded
// assets answers a request. Pure functions; any thread.

#include "platform/webview/context.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::webview {

// Turns the requested URL (as text) into a key: the path after the app-asset
// origin, without query, fragment and one trailing "/", percent-decoded, with a
// leading "/"; an empty path gives "/index.html".
std::string asset_key(std::string_view request_url);

// Percent-decodes `text` (URL Standard, "percent-decode") and reads the bytes as
// UTF-8, each maximal invalid subsequence becoming U+FFFD.
std::string percent_decode_lossy(std::string_view text);

struct FoundAsset {
    std::string key; // the entry that answered
    Asset asset;
};

// Looks up the key, then the key with ".html", then the key with "/index.html",
// then "/index.html"; the first that exists answers.
std::optional<FoundAsset> find_asset(const Assets&, std::string_view key);

// The content type for a served entry: its own when the table gives one, else by
// the key's extension ("application/octet-stream" when unknown).
std::string content_type_for(const FoundAsset&);

} // namespace platform::webview
