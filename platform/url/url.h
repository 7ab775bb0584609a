#pragma once

// URL Standard (https://url.spec.whatwg.org/): the parsed URL record, the basic
// URL parser and the serialiser.
//
// One buffer per parsed URL (its serialisation) with offsets into it: the getters
// return views into that buffer, valid while the URL lives and is not changed.
//
// Parsing and the getters are pure and may run on any thread; a URL is a value
// (copy it to share it).

#include "platform/base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

class URL {
public:
    // URL Standard, "URL parser" (basic URL parser with no state override).
    // A failure carries a stable message: "relative URL without a base",
    // "relative URL with an opaque base", "invalid scheme", "missing host",
    // "invalid host", "invalid IPv4 address", "invalid IPv6 address", "invalid port".
    static Result<URL> parse(std::string_view input, const URL* base = nullptr);
    // URL Standard, URL.canParse().
    static bool can_parse(std::string_view input, const URL* base = nullptr);

    // The serialisation ("href").
    std::string_view href() const { return m_buffer; }
    // The scheme, lower case, without ":".
    std::string_view scheme() const { return view(0, m_scheme_end); }
    std::string_view username() const { return view(m_username_start, m_username_end); }
    std::string_view password() const { return view(m_password_start, m_password_end); }
    // The serialised host; std::nullopt when the host is null. May be empty (file:///).
    std::optional<std::string_view> host() const;
    // The port, std::nullopt when null (also when it was the scheme's default).
    std::optional<std::uint16_t> port() const { return m_port; }
    // The serialised path ("/a/b", or the opaque path).
    std::string_view pathname() const { return view(m_pathname_start, m_pathname_end); }
    // Without "?" / "#"; std::nullopt when null.
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;
    bool has_opaque_path() const { return m_opaque_path; }
    bool is_special() const;
    // URL Standard, "includes credentials".
    bool includes_credentials() const { return m_username_end > m_username_start || m_password_end > m_password_start; }

    // URL Standard, origin, in its ASCII serialisation ("null" for an opaque origin).
    std::string origin() const;

    // The URL API's getters (URL Standard, "API"): "protocol" with its ":", "host"
    // with its port, "search" and "hash" with their "?" / "#", or empty when null or
    // empty.
    std::string_view protocol() const { return view(0, m_scheme_end + 1); }
    std::string_view host_and_port() const;
    std::string_view search() const;
    std::string_view hash() const;

    // The URL API's setters (URL Standard, "API"). Each follows the standard's setter,
    // which ignores input it cannot use; set_href fails as the parser does.
    Result<void> set_href(std::string_view);
    void set_protocol(std::string_view);
    void set_username(std::string_view);
    void set_password(std::string_view);
    void set_host(std::string_view);
    void set_hostname(std::string_view);
    void set_port(std::string_view);
    void set_pathname(std::string_view);
    void set_search(std::string_view);
    void set_hash(std::string_view);

    bool operator==(const URL& other) const { return href() == other.href(); }

private:
    std::string_view view(std::uint32_t start, std::uint32_t end) const
    {
        return std::string_view(m_buffer).substr(start, end - start);
    }

    // The serialisation; the offsets below point into it:
    // scheme ":" ["//" username [":" password] ["@"] host [":" port]] ["/."] path
    // ["?" query] ["#" fragment].
    std::string m_buffer;
    std::uint32_t m_scheme_end = 0;
    std::uint32_t m_username_start = 0;
    std::uint32_t m_username_end = 0;
    std::uint32_t m_password_start = 0;
    std::uint32_t m_password_end = 0;
    std::uint32_t m_host_start = 0;
    std::uint32_t m_host_end = 0;
    std::uint32_t m_pathname_start = 0;
    std::uint32_t m_pathname_end = 0;
    // End of the query (where "#" is, or the end of the buffer).
    std::uint32_t m_query_end = 0;
    std::optional<std::uint16_t> m_port;
    bool m_has_host = false;
    bool m_has_query = false;
    bool m_has_fragment = false;
    bool m_opaque_path = false;

    friend class Parser;
};

} // namespace platform::url
