#pragma once

// Blocking HTTP GET for the update facility. Private to the facility.
//
// Runs on the calling thread and may take as long as the server does (there is no
// time-out), so callers run it on the runtime's pool for blocking work.

#include "platform/base/result.h"

#include <string>
#include <string_view>

namespace platform::facilities::updater {

// "kestrafel-updater/<version>": names the update facility and its version.
std::string_view user_agent();

struct HttpResponse {
    long status = 0;
    std::string reason; // the final response's reason phrase, or the standard one when the server sent none
    std::string body;
};

// GET `url` with the given Accept header and the facility's User-Agent, following
// redirects. Only http and https are spoken, also on redirects. Fails with the
// transport's text when no response arrives.
Result<HttpResponse> http_get(const std::string& url, std::string_view accept);

} // namespace platform::facilities::updater
