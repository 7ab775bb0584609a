#pragma once

// UTS #46 ("Unicode IDNA Compatibility Processing") ToASCII as the URL Standard's
// domain to ASCII asks for it: non-transitional processing, CheckBidi and
// CheckJoiners on; CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength follow
// beStrict. Private to platform/url; the implementation binds ICU.

#include <optional>
#include <string>
#include <string_view>

namespace platform::url::idna {

// The domain is UTF-16 with its length: U+0000 is a code unit like any other, so
// that a NUL anywhere in a host reaches the checks instead of ending the text.
// Returns std::nullopt when UTS #46 reports an error; otherwise the ASCII result,
// which may still hold code points the caller forbids (UTS #46 with
// UseSTD3ASCIIRules off keeps or maps to characters such as U+0000 or "#").
std::optional<std::string> to_ascii(std::u16string_view domain, bool be_strict);

} // namespace platform::url::idna
