/*
 * Turns the messages locale named in the environment into language tags: messages_locale picks the
 * variable, preferred_languages splits its value on colons, and language_tag trims each entry to a
 * tag, after which tags without a language are dropped.
 */
#include "platform/core_foundation/preferred_languages.h"

#include <cstdlib>
#include <string_view>

namespace platform::core_foundation {

namespace {

std::string_view environment_value(const char* name)
{
    // getenv gives null for an unset variable; it becomes an empty view, so unset and empty are
    // treated alike by the search below.
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

// The locale category value that gettext and GLib consult for messages.
std::string_view messages_locale()
{
    for (const char* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) {
        if (auto value = environment_value(name); !value.empty())
            return value;
    }
    return {};
}

// "language[_territory][.codeset][@modifier]" to "language[-territory]".
std::string language_tag(std::string_view locale)
{
    // "de_DE.UTF-8@euro" loses "@euro", then ".UTF-8", leaving "de_DE", which becomes "de-DE".
    if (auto at = locale.find('@'); at != std::string_view::npos)
        locale = locale.substr(0, at);
    if (auto dot = locale.find('.'); dot != std::string_view::npos)
        locale = locale.substr(0, dot);
    std::string tag(locale);
    for (char& c : tag) {
        if (c == '_')
            c = '-';
    }
    return tag;
}

} // namespace

std::vector<std::string> preferred_languages()
{
    std::vector<std::string> languages;
    std::string_view list = messages_locale();
    while (!list.empty()) {
        auto colon = list.find(':');
        std::string tag = language_tag(list.substr(0, colon));
        // With no colon left, the list empties and the loop ends; "en::fr" yields an empty middle
        // entry, skipped below.
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        if (tag.empty() || tag == "C" || tag == "POSIX")
            continue;
        languages.push_back(std::move(tag));
    }
    return languages;
}

} // namespace platform::core_foundation
