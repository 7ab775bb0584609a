#pragma once

// The user's preferred languages, most preferred first (the stand-in for
// CoreFoundation's CFLocaleCopyPreferredLanguages).

#include <string>
#include <vector>

namespace platform::core_foundation {

// Read anew on every call from the environment, in the precedence GLib's
// g_get_language_names() gives it: the first non-empty one of LANGUAGE (a
// colon-separated list), LC_ALL, LC_MESSAGES and LANG. Each entry loses its
// codeset and modifier and takes the BCP 47 separator ("es_AR.UTF-8@euro" gives
// "es-AR"); the "C" and "POSIX" locales, which name no language, are left out,
// as are empty entries. An empty list means the user named no language.
//
// Thread-safe as long as nobody changes the environment at the same time.
std::vector<std::string> preferred_languages();

} // namespace platform::core_foundation
