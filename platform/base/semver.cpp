/*
 * Parses semantic version strings by peeling parts off from the right: the build metadata after
 * the first '+', then the pre-release after the first '-' in what remains, then exactly three
 * dot-separated numbers. Each part is checked before it is stored, and the first failure returns
 * an Error naming the input and the reason. Comparison goes through major, minor and patch as
 * numbers, then the pre-release identifiers one by one. Build metadata is kept for to_string but
 * never compared.
 */
#include "platform/base/semver.h"

#include <charconv>
#include <vector>

namespace platform {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool all_digits(std::string_view text)
{
    for (char c : text) {
        if (!is_digit(c))
            return false;
    }
    return true;
}

// Always returns at least one part: "" gives one empty part, and "a..b" gives "a", "", "b".
// Callers detect empty identifiers this way.
std::vector<std::string_view> split_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    while (true) {
        auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

Error invalid(std::string_view text, std::string_view why)
{
    return Error("invalid semantic version \"" + std::string(text) + "\": " + std::string(why));
}

// A numeric field of the core version: digits only, no leading zero (semver.org §2).
bool parse_number(std::string_view field, std::uint64_t& out)
{
    // The digit check comes first so that signs and other characters are rejected outright. A
    // value above 18446744073709551615 makes from_chars report result_out_of_range, and it is
    // rejected.
    if (field.empty() || !all_digits(field) || (field.size() > 1 && field[0] == '0'))
        return false;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
    return ec == std::errc() && end == field.data() + field.size();
}

// Compares two numeric identifiers given as digit strings without leading zeros,
// so that values beyond 64 bits still compare correctly.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b)
{
    // Without leading zeros, a longer digit string is the larger number, so "100" beats "99" by
    // length alone. At equal lengths, byte order equals numeric order.
    if (a.size() != b.size())
        return a.size() <=> b.size();
    int c = a.compare(b);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::strong_ordering compare_ascii(std::string_view a, std::string_view b)
{
    int c = a.compare(b);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

} // namespace

Result<SemVer> SemVer::parse(std::string_view text)
{
    std::string_view rest = text;
    SemVer version;

    // Build metadata is split off first because its identifiers may contain '-'. For
    // "1.0.0+build-7", build becomes "build-7" and the rest "1.0.0", which has no dash left.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        std::string_view build = rest.substr(plus + 1);
        for (auto identifier : split_dots(build)) {
            if (identifier.empty())
                return invalid(text, "empty build identifier");
            for (char c : identifier) {
                if (!is_identifier_char(c))
                    return invalid(text, "invalid character in build metadata");
            }
        }
        version.build = std::string(build);
        rest = rest.substr(0, plus);
    }

    // Once the build is gone, the first '-' starts the pre-release and later hyphens stay inside
    // identifiers, so "1.0.0-rc-1" has pre-release "rc-1".
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        std::string_view pre = rest.substr(dash + 1);
        for (auto identifier : split_dots(pre)) {
            if (identifier.empty())
                return invalid(text, "empty pre-release identifier");
            for (char c : identifier) {
                if (!is_identifier_char(c))
                    return invalid(text, "invalid character in pre-release");
            }
            // Only all-digit identifiers are barred from leading zeros; "0a" passes as
            // alphanumeric.
            if (all_digits(identifier) && identifier.size() > 1 && identifier[0] == '0')
                return invalid(text, "leading zero in numeric pre-release identifier");
        }
        version.pre_release = std::string(pre);
        rest = rest.substr(0, dash);
    }

    auto core = split_dots(rest);
    if (core.size() != 3)
        return invalid(text, "expected MAJOR.MINOR.PATCH");
    if (!parse_number(core[0], version.major) || !parse_number(core[1], version.minor)
        || !parse_number(core[2], version.patch))
        return invalid(text, "invalid numeric component");
    return version;
}

std::string SemVer::to_string() const
{
    // parse rejects leading zeros and stores the pre-release and build verbatim, so to_string of a
    // parsed version reproduces its input.
    std::string text = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    if (!pre_release.empty())
        text += '-' + pre_release;
    if (!build.empty())
        text += '+' + build;
    return text;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const
{
    if (auto c = major <=> other.major; c != 0)
        return c;
    if (auto c = minor <=> other.minor; c != 0)
        return c;
    if (auto c = patch <=> other.patch; c != 0)
        return c;

    // A version without pre-release outranks one with (semver.org §11.3).
    if (pre_release.empty() || other.pre_release.empty())
        return pre_release.empty() <=> other.pre_release.empty();

    // Both sides have a pre-release here. Identifiers compare pairwise: two numeric ones by value,
    // a numeric one below an alphanumeric one, and two alphanumeric ones in byte order. For
    // example, 1.0.0-alpha.1 < 1.0.0-alpha.beta because 1 is numeric.
    auto mine = split_dots(pre_release);
    auto theirs = split_dots(other.pre_release);
    for (std::size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
        bool mine_numeric = all_digits(mine[i]);
        bool theirs_numeric = all_digits(theirs[i]);
        std::strong_ordering c = std::strong_ordering::equal;
        if (mine_numeric && theirs_numeric)
            c = compare_numeric(mine[i], theirs[i]);
        else if (mine_numeric != theirs_numeric)
            c = mine_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            c = compare_ascii(mine[i], theirs[i]);
        if (c != 0)
            return c;
    }
    // When every shared identifier is equal, the longer list is greater: "alpha" < "alpha.1".
    return mine.size() <=> theirs.size();
}

} // namespace platform
