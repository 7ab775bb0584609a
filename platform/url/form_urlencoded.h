#pragma once

// URL Standard, "application/x-www-form-urlencoded": the parser and the serialiser
// (UTF-8 only). Pure functions; any thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::url::form_urlencoded {

using NameValueList = std::vector<std::pair<std::string, std::string>>;

// URL Standard, "application/x-www-form-urlencoded parser": "&"-separated pairs,
// "+" as space, percent escapes decoded, invalid UTF-8 replaced by U+FFFD.
NameValueList parse(std::string_view input);

// URL Standard, "application/x-www-form-urlencoded serializer": pairs joined by "&",
// each name "=" value, encoded by serialize_string.
std::string serialize(const NameValueList& tuples);

// The encoding of one name or value: percent-encode after encoding with the
// application/x-www-form-urlencoded percent-encode set and space as "+" (every byte
// other than A–Z, a–z, 0–9, "*", "-", "." and "_" becomes "%" and two upper-case
// hexadecimal digits).
std::string serialize_string(std::string_view);

} // namespace platform::url::form_urlencoded
