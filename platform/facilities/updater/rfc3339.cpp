/*
 * Validates RFC 3339 date-time text in one forward scan. read_digits and expect advance a shared
 * position, each field's range is checked as soon as it is read, and the text must end exactly
 * after the offset.
 */
#include "platform/facilities/updater/rfc3339.h"

namespace platform::facilities::updater {

namespace {

// Reads exactly `count` digits at `pos`; false when any is missing.
bool read_digits(std::string_view text, std::size_t& pos, std::size_t count, int& value)
{
    // Reads fixed-width fields only: read_digits("2024-", pos=0, 4, v) gives v=2024 and pos=4. On
    // failure pos is unchanged, though value may be partly written.
    if (pos + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

// Gregorian rule: 2024 and 2000 are leap years, while 1900 and 2023 are not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

} // namespace

bool is_rfc3339_date_time(std::string_view text)
{
    std::size_t pos = 0;
    int year, month, day, hour, minute, second;

    // full-date = date-fullyear "-" date-month "-" date-mday
    if (!read_digits(text, pos, 4, year) || !expect(text, pos, '-') || !read_digits(text, pos, 2, month)
        || !expect(text, pos, '-') || !read_digits(text, pos, 2, day))
        return false;
    // The month range is tested first and || stops there, so days_in_month never indexes its table
    // with a month outside 1 to 12. "2023-02-29" fails and "2024-02-29" passes.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
        return false;

    if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't'))
        return false;
    ++pos;

    // partial-time = time-hour ":" time-minute ":" time-second [time-secfrac];
    // time-second may be 60 for a leap second (§5.7).
    if (!read_digits(text, pos, 2, hour) || !expect(text, pos, ':') || !read_digits(text, pos, 2, minute)
        || !expect(text, pos, ':') || !read_digits(text, pos, 2, second))
        return false;
    if (hour > 23 || minute > 59 || second > 60)
        return false;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        // A "." must be followed by at least one digit, with no upper limit on how many.
        std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        if (pos == start)
            return false;
    }

    // time-offset = "Z" / time-numoffset
    if (pos >= text.size())
        return false;
    if (text[pos] == 'Z' || text[pos] == 'z')
        return pos + 1 == text.size();
    if (text[pos] != '+' && text[pos] != '-')
        return false;
    ++pos;
    int offset_hour, offset_minute;
    if (!read_digits(text, pos, 2, offset_hour) || !expect(text, pos, ':') || !read_digits(text, pos, 2, offset_minute))
        return false;
    // A numeric offset needs two digits, a colon and two more. "+24:00" is rejected, as is any
    // character after the minutes.
    return offset_hour <= 23 && offset_minute <= 59 && pos == text.size();
}

} // namespace platform::facilities::updater
