/*
 * Tests i18n::t, which maps a fixed set of keys to English or Spanish text chosen from the locale
 * environment. prefer clears LANGUAGE, LC_ALL, LC_MESSAGES and LANG before setting LANGUAGE, so
 * each case depends only on what it sets. Unknown keys give empty text in either language.
 */
#include "i18n.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Makes `languages` (a LANGUAGE value, or nullptr for none at all) the user's
// preferred languages.
void prefer(const char* languages)
{
    // Clearing all four keeps a value left by an earlier case or by the shell from deciding the
    // language.
    for (const char* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
        unsetenv(name);
    if (languages)
        setenv("LANGUAGE", languages, 1);
}

struct LanguageCase {
    const char* languages;
    bool spanish;
};

class TextLanguage : public testing::TestWithParam<LanguageCase> { };

// Two keys per row are enough to tell which language's table was chosen.
TEST_P(TextLanguage, SpanishOnlyWhenTheFirstPreferredLanguageStartsWithEs)
{
    prefer(GetParam().languages);
    if (GetParam().spanish) {
        EXPECT_EQ(i18n::t("open"), "Abrir Kestrafel");
        EXPECT_EQ(i18n::t("later"), "M\xC3\xA1s tarde");
    } else {
        EXPECT_EQ(i18n::t("open"), "Open Kestrafel");
        EXPECT_EQ(i18n::t("later"), "Later");
    }
}

// The text is Spanish when the first entry of the colon-separated list is es in any case, alone or
// followed by - or _. eu and e are not Spanish, and en_US:es stays English because its first entry
// is English. C:es is Spanish, so a C entry is passed over. An empty LANGUAGE, or none at all,
// gives English.
INSTANTIATE_TEST_SUITE_P(Languages, TextLanguage,
    testing::Values(LanguageCase { "es-AR", true }, LanguageCase { "es_AR.UTF-8", true }, LanguageCase { "es", true },
        LanguageCase { "ES", true }, LanguageCase { "es-419", true }, LanguageCase { "en-US", false },
        LanguageCase { "pt-BR", false }, LanguageCase { "fr", false }, LanguageCase { "eu", false },
        LanguageCase { "e", false }, LanguageCase { "", false }, LanguageCase { nullptr, false },
        LanguageCase { "en_US:es", false }, LanguageCase { "C:es", true }));

// t reads the environment on every call, so a change made between calls takes effect at once.
TEST(Text, LanguageChangesApplyToTheNextLookup)
{
    prefer("es");
    EXPECT_EQ(i18n::t("lock"), "Bloquear ahora");
    prefer("en");
    EXPECT_EQ(i18n::t("lock"), "Lock now");
    // LANG alone also counts, as the system sets it.
    prefer(nullptr);
    setenv("LANG", "es_ES.UTF-8", 1);
    EXPECT_EQ(i18n::t("lock"), "Bloquear ahora");
}

TEST(Text, UnknownKeysGiveTheEmptyTextInBothLanguages)
{
    for (const char* languages : { "en", "es" }) {
        prefer(languages);
        // Keys match exactly: case, spaces and - versus _ all matter, and the empty key is
        // unknown.
        for (std::string_view key : { "Open", "update-title", "", "open ", " lock" }) {
            SCOPED_TRACE(std::string(languages) + " [" + std::string(key) + "]");
            EXPECT_EQ(i18n::t(key), "");
        }
    }
}

TEST(Text, SearchEndsWithTheSingleEllipsisCharacter)
{
    prefer("en");
    std::string_view search = i18n::t("search");
    EXPECT_EQ(search, "Search\xE2\x80\xA6");
    std::size_t characters = 0;
    for (char byte : search)
        characters += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    EXPECT_EQ(characters, 7u);
    prefer("es");
    EXPECT_EQ(i18n::t("search"), "Buscar\xE2\x80\xA6");
}

TEST(Text, SpanishTextsUsePrecomposedCharacters)
{
    prefer("es");
    EXPECT_EQ(i18n::t("edit"), "Edici\xC3\xB3n");
    EXPECT_EQ(i18n::t("update_title"), "Hay una nueva versi\xC3\xB3n de Kestrafel");
    EXPECT_EQ(i18n::t("update_body"), "\xC2\xBFQuer\xC3\xA9s actualizar y reiniciar ahora?");
    EXPECT_EQ(i18n::t("update_ok"), "Actualizar y reiniciar");
    EXPECT_EQ(i18n::t("quit"), "Salir de Kestrafel");
}

TEST(Text, EveryKeyHasItsEnglishText)
{
    // en-GB is not Spanish, so every key must give its English text.
    prefer("en-GB");
    const std::pair<const char*, const char*> rows[] = {
        { "open", "Open Kestrafel" },
        { "search", "Search\xE2\x80\xA6" },
        { "lock", "Lock now" },
        { "quit", "Quit Kestrafel" },
        { "edit", "Edit" },
        { "view", "View" },
        { "reload", "Reload" },
        { "window", "Window" },
        { "update_title", "A new version of Kestrafel is available" },
        { "update_body", "Do you want to update and restart now?" },
        { "update_ok", "Update and restart" },
        { "later", "Later" },
    };
    for (auto [key, text] : rows)
        EXPECT_EQ(i18n::t(key), text) << key;
}

} // namespace
