#include "platform/url/url.h"

namespace platform::url {

namespace {

// https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
// for a tuple origin: the scheme, "://", the host, serialised, and ":" with the port
// when it is non-null (the parser has already nulled a default port).
std::string serialize_tuple_origin(const URL& url)
{
    std::string output;
    auto host = url.host().value_or("");
    output.reserve(url.scheme().size() + 3 + host.size() + 6);
    output += url.scheme();
    output += "://";
    output += host;
    if (auto port = url.port()) {
        output.push_back(':');
        output += std::to_string(*port);
    }
    return output;
}

} // namespace

// https://url.spec.whatwg.org/#concept-url-origin
std::string URL::origin() const
{
    auto scheme = this->scheme();
    // "blob":
    if (scheme == "blob") {
        // 1. If url's blob URL entry is non-null, then return url's blob URL entry's
        //    environment's origin. (This shell keeps no blob URL store.)
        // 2. Let pathURL be the result of parsing the result of URL path serializing url.
        auto path_url = URL::parse(pathname());
        // 3. If pathURL is failure, then return a new opaque origin.
        if (!path_url)
            return "null";
        // 4. If pathURL's scheme is "http", "https", or "file", then return pathURL's
        //    origin. A file origin is opaque here, so only http and https give a tuple.
        if (path_url->scheme() == "http" || path_url->scheme() == "https")
            return path_url->origin();
        // 5. Return a new opaque origin.
        return "null";
    }
    // "ftp", "http", "https", "ws", "wss": return the tuple origin (url's scheme, url's
    // host, url's port, null).
    if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss")
        return serialize_tuple_origin(*this);
    // "file": unfortunate as it is, this is left as an exercise to the reader; an
    // opaque origin, as browsers do for file URLs.
    // Otherwise: return a new opaque origin.
    return "null";
}

} // namespace platform::url
