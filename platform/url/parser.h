#pragma once

// URL Standard, "URL parsing": the basic URL parser, working on a URL record whose
// components are separate strings. URL::parse runs it and then lays the record out
// in the URL's single buffer. Private to platform/url.

#include "platform/base/result.h"
#include "platform/url/url.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

// https://url.spec.whatwg.org/#concept-url: the URL record while it is built. The
// path is kept serialised: "/" before each segment of a list path ("" is the empty
// list, "/" a list of one empty segment), or the opaque path as it is.
struct URLRecord {
    std::string scheme;
    std::string username;
    std::string password;
    std::string host;
    bool has_host = false;
    std::optional<std::uint16_t> port;
    std::string path;
    bool opaque_path = false;
    std::string query;
    bool has_query = false;
    std::string fragment;
    bool has_fragment = false;

    void clear();
    bool is_special() const;
    // https://url.spec.whatwg.org/#include-credentials
    bool includes_credentials() const { return !username.empty() || !password.empty(); }
};

// https://url.spec.whatwg.org/#scheme-state and following.
enum class State : std::uint8_t {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Hostname,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// https://url.spec.whatwg.org/#special-scheme: the default port of a special scheme,
// -1 for "file" (special, no default port), -2 for a scheme that is not special.
int special_scheme_default_port(std::string_view scheme);

class Parser {
public:
    // https://url.spec.whatwg.org/#concept-basic-url-parser without url and state
    // override, laid out as a URL.
    static Result<URL> parse(std::string_view input, const URL* base);

    // https://url.spec.whatwg.org/#concept-basic-url-parser with url given (the URL
    // API's setters). With a state override, a failure leaves url partly changed as
    // the standard does; the setters ignore it.
    static Result<void> basic_parse(
        std::string_view input, const URL* base, URLRecord& url, std::optional<State> state_override);

    static void to_record(const URL&, URLRecord&);
    static URL from_record(const URLRecord&);

    // https://url.spec.whatwg.org/#shorten-a-urls-path
    static void shorten_path(URLRecord&);
};

} // namespace platform::url
