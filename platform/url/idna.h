#pragma once

// UTS #46 ("Unicode IDNA Compatibility Processing") ToASCII as the URL Standard's
// domain to ASCII asks for it: non-transitional processing, CheckBidi and
// CheckJoiners on; CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength follow
// beStrict. Private to platform/url; the implementation binds libidn2.

#include <optional>
#include <string>
#include <string_view>

namespace platform::url::idna {

// Input is valid UTF-8. Returns std::nullopt when UTS #46 reports an error.
std::optional<std::string> to_ascii(std::string_view domain, bool be_strict);

} // namespace platform::url::idna
