/*
 * Gives a user-interface text for a key from a fixed English and Spanish table. The language is
 * chosen anew on every call from the system's first preferred language, and nothing is cached
 * between calls.
 */
#include "i18n.h"

#include "platform/core_foundation/preferred_languages.h"

#include <array>

namespace i18n {

namespace {

struct Row {
    std::string_view key;
    std::string_view english;
    std::string_view spanish;
};

// Non-ASCII characters are precomposed: U+2026 (…), U+00F3 (ó), U+00E1 (á),
// U+00E9 (é), U+00BF (¿).
constexpr std::array<Row, 12> TABLE { {
    { "open", "Open Kestrafel", "Abrir Kestrafel" },
    { "search", "Search\u2026", "Buscar\u2026" },
    { "lock", "Lock now", "Bloquear ahora" },
    { "quit", "Quit Kestrafel", "Salir de Kestrafel" },
    { "edit", "Edit", "Edici\u00f3n" },
    { "view", "View", "Ver" },
    { "reload", "Reload", "Recargar" },
    { "window", "Window", "Ventana" },
    { "update_title", "A new version of Kestrafel is available", "Hay una nueva versi\u00f3n de Kestrafel" },
    { "update_body", "Do you want to update and restart now?", "\u00bfQuer\u00e9s actualizar y reiniciar ahora?" },
    { "update_ok", "Update and restart", "Actualizar y reiniciar" },
    { "later", "Later", "M\u00e1s tarde" },
} };

bool prefers_spanish()
{
    auto languages = platform::core_foundation::preferred_languages();
    // With no preferred language at all, the text is English.
    if (languages.empty())
        return false;
    const std::string& first = languages.front();
    // ASCII lower-casing: the locale's own rules must not decide this.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Only the first two letters count, in either case. "es-AR" and "ES" give Spanish; "en-US",
    // "e" and "fr" give English.
    return first.size() >= 2 && lower(first[0]) == 'e' && lower(first[1]) == 's';
}

} // namespace

std::string_view t(std::string_view key)
{
    // The language is read before the key is looked up, even when the key turns out to be unknown.
    bool spanish = prefers_spanish();
    for (const Row& row : TABLE) {
        if (row.key == key)
            return spanish ? row.spanish : row.english;
    }
    // An unknown key gives an empty view. Found texts point into the static table and so stay
    // valid.
    return {};
}

} // namespace i18n
