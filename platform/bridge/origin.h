#pragma once

// Which kind of page made a call: one of the application's own pages (Local) or
// any other page (Remote, with its URL). The access table's grants match on it.

#include "platform/bridge/access_table.h"
#include "platform/url/url.h"

#include <optional>

namespace platform::bridge {

// A call's address is Local when
//  1. its scheme is the app-asset scheme and its host the loopback name under
//     which the embedded pages are served;
//  2. it lies under the frontend's base address: `frontend_base` when a
//     development server is configured, else the app-asset address of 1;
//  3. its scheme is one that the application's web views serve themselves (the
//     app-asset scheme and the bridge's "ipc").
// Any other address is Remote, carrying the whole URL.
RequestOrigin classify_origin(const url::URL& address, const std::optional<url::URL>& frontend_base);

// The origin of a document at `address`, as a URL, the way the engine gives it
// to the document (location.origin) and to its requests (the "Origin" header):
// the URL Standard's origin (for blob: the origin of the address inside it),
// except that an address of the app-asset scheme has the tuple origin
// scheme "://" host [":" port], as the engine treats the schemes it serves
// itself. std::nullopt for an opaque origin (data:, about:, sandboxed
// documents give "null").
std::optional<url::URL> document_origin(const url::URL& address);

} // namespace platform::bridge
