#pragma once

// The shell's own texts (menus and the update prompt), in English or Spanish.

#include <string_view>

namespace i18n {

// The text for `key` in the user's current language: Spanish when the first
// preferred language, lower-cased, starts with "es"; English otherwise. The
// language is read again on every call. A key that is not in the table, compared
// byte for byte, gives the empty text. The result is a constant that lives as
// long as the program. Any thread.
std::string_view t(std::string_view key);

} // namespace i18n
