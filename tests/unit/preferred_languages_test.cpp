/*
 * Checks that preferred_languages reads the environment in the order LANGUAGE, LC_ALL,
 * LC_MESSAGES, LANG, and uses the first that is set and non-empty. It turns locale names into
 * hyphenated tags. Each parameterised case sets or unsets all four variables before the call, so
 * nothing leaks from an earlier case or from the shell. The last test shows that no answer is kept
 * between calls.
 */
#include "platform/core_foundation/preferred_languages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A null member unsets its variable, while an empty string sets it to empty; name becomes the
// instantiated test's suffix.
struct Case {
    const char* name;
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::vector<std::string> expected;
};

// The third argument 1 makes setenv overwrite a value already there.
void set_or_unset(const char* name, const char* value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

class PreferredLanguages : public testing::TestWithParam<Case> { };

TEST_P(PreferredLanguages, ReadFromTheFirstNonEmptyLocaleVariable)
{
    const Case& c = GetParam();
    set_or_unset("LANGUAGE", c.language);
    set_or_unset("LC_ALL", c.lc_all);
    set_or_unset("LC_MESSAGES", c.lc_messages);
    set_or_unset("LANG", c.lang);
    EXPECT_EQ(platform::core_foundation::preferred_languages(), c.expected);
}

// Traced example: LANGUAGE "es_AR.UTF-8:en_US:de" is split on colons, loses the encoding after the
// dot and turns the underscore into a hyphen, giving es-AR, en-US, de. LANG is ignored because
// LANGUAGE is non-empty. A modifier after @ goes too. C, POSIX and C.UTF-8 name no language, empty
// list entries are skipped, and letter case is kept.
INSTANTIATE_TEST_SUITE_P(Environment, PreferredLanguages,
    testing::Values(Case { "nothing_set", nullptr, nullptr, nullptr, nullptr, {} },
        Case { "language_list_in_order", "es_AR.UTF-8:en_US:de", nullptr, nullptr, "fr_FR.UTF-8",
            { "es-AR", "en-US", "de" } },
        Case { "empty_language_falls_through", "", "pt_BR.UTF-8", nullptr, "fr_FR.UTF-8", { "pt-BR" } },
        Case { "lc_all_before_lc_messages", nullptr, "it_IT", "de_DE", "fr_FR", { "it-IT" } },
        Case { "lc_messages_before_lang", nullptr, nullptr, "de_DE.UTF-8", "fr_FR", { "de-DE" } },
        Case { "lang_last", nullptr, nullptr, nullptr, "eu_ES.UTF-8", { "eu-ES" } },
        Case { "modifier_dropped", nullptr, nullptr, nullptr, "ca_ES.UTF-8@valencia", { "ca-ES" } },
        Case { "c_locales_name_no_language", "C:POSIX:C.UTF-8", nullptr, nullptr, nullptr, {} },
        Case { "empty_entries_skipped", ":es::en", nullptr, nullptr, nullptr, { "es", "en" } },
        Case { "case_kept", "ES", nullptr, nullptr, nullptr, { "ES" } }),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The three other variables are unset first so LANGUAGE alone decides. The second call must see
// the new value, which a result computed once and kept would not.
TEST(PreferredLanguagesChange, IsReadAgainOnEveryCall)
{
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    setenv("LANGUAGE", "es", 1);
    EXPECT_EQ(platform::core_foundation::preferred_languages(), std::vector<std::string> { "es" });
    setenv("LANGUAGE", "en", 1);
    EXPECT_EQ(platform::core_foundation::preferred_languages(), std::vector<std::string> { "en" });
}

} // namespace
