#include "platform/facilities/updater/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace platform::facilities::updater {

namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// The standard reason phrases (RFC 9110 §15), for responses without one (HTTP/2
// sends none).
std::string_view standard_reason(long status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "";
    }
}

struct Transfer {
    std::string body;
    std::string reason;
    std::size_t max_body = 0;
    bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept
{
    auto* transfer = static_cast<Transfer*>(user);
    if (size * count > transfer->max_body - transfer->body.size()) {
        transfer->too_large = true;
        return 0; // makes libcurl fail the transfer
    }
    try {
        transfer->body.append(data, size * count);
    } catch (...) {
        return 0; // makes libcurl fail the transfer
    }
    return size * count;
}

// Keeps the reason phrase of the last status line ("HTTP/1.1 404 Not Found"): after
// a redirect or an interim 1xx response a new status line starts a new response.
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept
{
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        std::string_view reason;
        if (auto first = line.find(' '); first != std::string_view::npos) {
            if (auto second = line.find(' ', first + 1); second != std::string_view::npos)
                reason = line.substr(second + 1);
        }
        try {
            transfer->reason = std::string(reason);
        } catch (...) {
            return 0;
        }
    }
    return size * count;
}

} // namespace

std::string_view user_agent() { return "kestrafel-updater/" KESTRAFEL_UPDATER_VERSION; }

Result<HttpResponse> http_get(
    const std::string& url, std::string_view accept, const TransferLimits& limits, std::size_t max_body)
{
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return Error("could not start an HTTP request");

    std::string accept_header = "Accept: " + std::string(accept);
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, accept_header.c_str()));
    if (!headers)
        return Error("could not start an HTTP request");

    Transfer transfer;
    transfer.max_body = max_body;
    char error_text[CURL_ERROR_SIZE] = {};
    std::string agent(user_agent());

    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    // The package URL comes from the feed: never let it reach local files or other
    // protocols, directly or through a redirect.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    // A server that never answers, or stops sending, must not hold the update loop:
    // the next check is only scheduled once this one has ended.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
    // Refused from the announced length already, and counted as it arrives.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body));

    CURLcode code = curl_easy_perform(h);
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return Error("the answer from " + url + " is larger than " + std::to_string(max_body) + " bytes");
    if (code == CURLE_OPERATION_TIMEDOUT) {
        // One code for both limits: a transfer that never connected timed out connecting.
        curl_off_t connected = 0;
        curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected == 0)
            return Error(
                "could not connect to " + url + " within " + std::to_string(limits.connect_timeout.count()) + " ms");
        return Error("the transfer of " + url + " stalled: less than " + std::to_string(limits.low_speed_bytes)
            + " bytes a second for " + std::to_string(limits.low_speed_time.count()) + " seconds");
    }
    if (code != CURLE_OK)
        return Error(error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code)));

    HttpResponse response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.reason = transfer.reason.empty() ? std::string(standard_reason(response.status)) : transfer.reason;
    response.body = std::move(transfer.body);
    return response;
}

} // namespace platform::facilities::updater
