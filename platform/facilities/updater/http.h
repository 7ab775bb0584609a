#pragma once

// Blocking HTTP GET for the update facility.
//
// Runs on the calling thread for as long as the server keeps sending, so callers
// run it on the runtime's pool for blocking work. A server that does not answer
// or stops sending ends the request (TransferLimits) instead of holding the
// update loop.

#include "platform/base/result.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::facilities::updater {

// "kestrafel-updater/<version>": names the update facility and its version.
std::string_view user_agent();

// When a request gives up. A transfer is stalled when it moves fewer than
// `low_speed_bytes` a second over `low_speed_time`; there is no limit on the whole
// transfer's time, so a slow but working connection still gets the package.
struct TransferLimits {
    std::chrono::milliseconds connect_timeout { std::chrono::seconds(30) };
    long low_speed_bytes = 1024;
    std::chrono::seconds low_speed_time { 60 };
    // The largest bodies read into memory.
    std::size_t max_feed_bytes = std::size_t(1) << 20;
    std::size_t max_package_bytes = std::size_t(512) << 20;
};

struct HttpResponse {
    long status = 0;
    std::string reason; // the final response's reason phrase, or the standard one when the server sent none
    std::string body;
};

// GET `url` with the given Accept header and the facility's User-Agent, following
// redirects. Only http and https are spoken, also on redirects. Fails with the
// transport's text when no response arrives, with "could not connect to <url>
// within <n> ms" or "the transfer of <url> stalled: ..." past the limits, and with
// "the answer from <url> is larger than <n> bytes" for a body above `max_body`.
Result<HttpResponse> http_get(
    const std::string& url, std::string_view accept, const TransferLimits& limits, std::size_t max_body);

} // namespace platform::facilities::updater
