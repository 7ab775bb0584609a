/*
 * Turns the update feed's release JSON into a Release and picks this platform's package location.
 * parse_release reads each member through optional_string, which treats absent and null alike and
 * fails on any other non-string value. Locations go through read_location, which requires both
 * "url" and "signature". Either platforms or package gets filled, never both, and
 * package_for_platform depends on that: with no platforms it returns the top-level package,
 * otherwise the first of PLATFORM_KEYS that is present.
 */
#include "platform/facilities/updater/release.h"

#include "platform/facilities/updater/rfc3339.h"

namespace platform::facilities::updater {

namespace {

using Json = nlohmann::json;

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// An optional string member: absent, null, or a string; anything else fails.
Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key, std::string_view where)
{
    // There are three outcomes: an error, an empty optional for an absent or null member, or the
    // string. Callers test the Result first, then the optional.
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<std::string>();
    if (!it->is_string())
        return Error(std::string(where) + " has a " + in_quotes(key) + " that is not a string");
    return std::optional<std::string>(it->get<std::string>());
}

Result<PackageLocation> read_location(const Json& object, std::string_view where)
{
    PackageLocation location;
    // Each pair ties a required key to the member it fills. A missing "signature" fails just as a
    // missing "url" does, and the error names the key.
    for (auto [key, field] : { std::pair { "url", &location.url }, std::pair { "signature", &location.signature } }) {
        auto value = optional_string(object, key, where);
        if (!value)
            return std::move(value).error();
        if (!*value)
            return Error(std::string(where) + " has no " + in_quotes(key));
        *field = std::move(**value);
    }
    return location;
}

// "None of the fallback platforms `["a", "b"]` were found in the response `platforms` object"
std::string no_platform_error()
{
    // With PLATFORM_KEYS as declared, the list reads ["darwin-x86_64-app", "darwin-x86_64"].
    std::string list = "[";
    for (std::size_t i = 0; i < PLATFORM_KEYS.size(); ++i) {
        if (i > 0)
            list += ", ";
        list += in_quotes(PLATFORM_KEYS[i]);
    }
    list += "]";
    return "None of the fallback platforms `" + list + "` were found in the response `platforms` object";
}

} // namespace

std::string_view strip_leading_v(std::string_view text)
{
    // Every leading "v" goes, not just one: "vv1.2.0" becomes "1.2.0", and a text of only "v"
    // characters becomes empty.
    while (!text.empty() && text.front() == 'v')
        text.remove_prefix(1);
    return text;
}

Result<Release> parse_release(const Json& json)
{
    constexpr std::string_view where = "the release JSON";
    if (!json.is_object())
        return Error("the release JSON is not an object");

    Release release;

    auto version = optional_string(json, "version", where);
    if (!version)
        return std::move(version).error();
    if (!*version) {
        // "name" is tried only when "version" is absent or null. A "version" that is not a string
        // fails at once, without looking at "name".
        version = optional_string(json, "name", where);
        if (!version)
            return std::move(version).error();
    }
    if (!*version)
        return Error("the release JSON has no \"version\"");
    auto parsed = SemVer::parse(strip_leading_v(**version));
    if (!parsed)
        return std::move(parsed).error();
    release.version = std::move(*parsed);

    auto notes = optional_string(json, "notes", where);
    if (!notes)
        return std::move(notes).error();
    release.notes = std::move(*notes);

    auto pub_date = optional_string(json, "pub_date", where);
    if (!pub_date)
        return std::move(pub_date).error();
    // The date is checked only when present; an absent or null "pub_date" leaves release.pub_date
    // empty.
    if (*pub_date && !is_rfc3339_date_time(**pub_date))
        return Error("the release JSON has a \"pub_date\" that is not an RFC 3339 date-time: " + **pub_date);
    release.pub_date = std::move(*pub_date);

    auto platforms = json.find("platforms");
    if (platforms != json.end() && !platforms->is_null()) {
        if (!platforms->is_object())
            return Error("the release JSON has a \"platforms\" that is not an object");
        std::map<std::string, PackageLocation> entries;
        for (auto& [key, entry] : platforms->items()) {
            std::string entry_where = "the release JSON's platform " + in_quotes(key);
            // Every entry must be an object with both keys, including platform keys this program
            // never selects, so one malformed foreign entry fails the whole release.
            if (!entry.is_object())
                return Error(entry_where + " is not an object");
            auto location = read_location(entry, entry_where);
            if (!location)
                return std::move(location).error();
            entries.emplace(key, std::move(*location));
        }
        release.platforms = std::move(entries);
    } else {
        auto location = read_location(json, where);
        if (!location)
            return std::move(location).error();
        release.package = std::move(*location);
    }
    return release;
}

Result<PackageLocation> package_for_platform(const Release& release)
{
    if (!release.platforms)
        return *release.package;
    // Keys are tried in PLATFORM_KEYS order, so "darwin-x86_64-app" wins over "darwin-x86_64" when
    // both exist.
    for (auto key : PLATFORM_KEYS) {
        if (auto it = release.platforms->find(std::string(key)); it != release.platforms->end())
            return it->second;
    }
    return Error(no_platform_error());
}

} // namespace platform::facilities::updater
