#pragma once

// RFC 3339 §5.6 "date-time" validation.

#include <string_view>

namespace platform::facilities::updater {

// Whether `text` is an RFC 3339 date-time: full-date "T" full-time, with calendar
// ranges checked (month lengths, leap years). "T" and "Z" may be lower case
// (RFC 3339 §5.6, note); a space in place of "T" is not accepted.
bool is_rfc3339_date_time(std::string_view text);

} // namespace platform::facilities::updater
