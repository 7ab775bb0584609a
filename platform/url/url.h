#pragma once

// URL Standard (https://url.spec.whatwg.org/): the parsed URL record, the basic
// URL parser and the serialiser.
//
// One buffer per parsed URL (its serialisation) with offsets into it: the getters
// return views into that buffer, valid while the URL lives.

#include "platform/base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

class URL {
public:
    // URL Standard, "URL parser" (basic URL parser with no state override).
    // A failure carries a stable message, e.g. "relative URL without a base".
    static Result<URL> parse(std::string_view input, const URL* base = nullptr);

    // The serialisation ("href").
    std::string_view href() const;
    // The scheme, lower case, without ":".
    std::string_view scheme() const;
    std::string_view username() const;
    std::string_view password() const;
    // The serialised host; std::nullopt when the host is null. May be empty (file:///).
    std::optional<std::string_view> host() const;
    // The port, std::nullopt when null (also when it was the scheme's default).
    std::optional<std::uint16_t> port() const;
    // The serialised path ("/a/b", or the opaque path).
    std::string_view pathname() const;
    // Without "?" / "#"; std::nullopt when null.
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;
    bool has_opaque_path() const;
    bool is_special() const;

    // URL Standard, origin, in its ASCII serialisation ("null" for an opaque origin).
    std::string origin() const;

    bool operator==(const URL& other) const { return href() == other.href(); }

private:
    std::string m_buffer;
    // Offsets into m_buffer, filled by the parser.
    std::uint32_t m_scheme_end = 0;
    std::uint32_t m_username_end = 0;
    std::uint32_t m_host_start = 0;
    std::uint32_t m_host_end = 0;
    std::uint32_t m_pathname_start = 0;
    std::uint32_t m_query_start = 0;
    std::uint32_t m_fragment_start = 0;
    std::optional<std::uint16_t> m_port;
    bool m_has_host = false;
    bool m_has_query = false;
    bool m_has_fragment = false;
    bool m_opaque_path = false;

    friend class Parser;
};

} // namespace platform::url
