// The user's languages as the system gives them, and the console's
// encoding: what the program needs to show its texts in the user's
// language (the choice itself and the catalogues are the program's own).
#pragma once

#include <string>
#include <vector>

namespace px {

// The user's preferred languages for what programs show, most wanted
// first, as BCP 47 tags or locale names: on Windows the preferred UI
// languages (GetUserPreferredUILanguages); on POSIX the variables gettext
// reads (LanguagesOfLocaleVariables with getenv). Empty: none but English.
std::vector<std::string> PreferredLanguages();

// The languages gettext takes from LANGUAGE, LC_ALL, LC_MESSAGES and LANG
// (read through `Get`): the locale is the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty; when it is the C locale ("C", "POSIX",
// "C.<encoding>") nothing is translated and LANGUAGE is ignored, as gettext
// does; otherwise LANGUAGE's colon-separated list when it has a name, else
// the locale itself.
std::vector<std::string> LanguagesOfLocaleVariables(const char* (*Get)(const char* Name));

// `utf8` as a text for the console: on POSIX in the encoding of the user's
// locale (LC_ALL, LC_CTYPE, LANG), characters it lacks as near as iconv's
// transliteration comes, unchanged when that is UTF-8 or the locale is not
// installed; on Windows unchanged (the console gets UTF-16).
std::string ConsoleText(const std::string& utf8);

// The system's own texts in this process (a message box's OK on Windows)
// in the language `tag` where the system allows it: on Windows the
// thread's preferred UI language; nothing on POSIX, where the program's
// own catalogue names the buttons it makes.
void UseLanguageForSystemTexts(const std::string& tag);

}  // namespace px
