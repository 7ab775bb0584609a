#pragma once

// URL Standard, "Hosts (domains and IP addresses)": the host parser and the host
// serialiser. Private to platform/url.

#include "platform/base/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::url {

enum class IsOpaque : bool {
    No,
    Yes,
};

enum class BeStrict : bool {
    No,
    Yes,
};

// URL Standard, "host parser". Appends the serialised host to output (an IPv6
// address in brackets, an IPv4 address in dotted decimal, a domain or an opaque
// host as its text). On failure output is left as it was.
Result<void> parse_host(std::string& output, std::string_view input, IsOpaque);

// URL Standard, "domain to ASCII" (UTS #46 ToASCII with the standard's flags).
Result<std::string> domain_to_ascii(std::string_view domain, BeStrict = BeStrict::No);

// URL Standard, "IPv4 parser" and "IPv6 parser".
Result<std::uint32_t> parse_ipv4(std::string_view input);
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);

// URL Standard, "ends in a number checker".
bool ends_in_a_number(std::string_view input);

// URL Standard, "host serializer" for the two address forms.
void serialize_ipv4(std::string& output, std::uint32_t address);
void serialize_ipv6(std::string& output, const std::array<std::uint16_t, 8>& address);

} // namespace platform::url
