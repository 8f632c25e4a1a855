// The languages of the POSIX locale variables, read as gettext reads them.
#include "platform/language.h"

namespace px {

namespace {

// The prefix test also takes "C.UTF-8" as the C locale, while a name such as "Ca_ES" does not
// match because it lacks the dot.
bool IsCLocale(const std::string& locale) {
  return locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0;
}

}  // namespace

std::vector<std::string> LanguagesOfLocaleVariables(const char* (*Get)(const char* Name)) {
  std::string locale;
  // The first variable that is set and not empty wins, so LC_ALL="" falls through to LC_MESSAGES.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = Get(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  if (locale.empty() || IsCLocale(locale)) return {};
  std::vector<std::string> languages;
  if (const char* list = Get("LANGUAGE"); list && *list) {
    std::string name;
    // Empty entries are skipped, so "de::fr:" gives de and fr.
    for (const char* c = list;; ++c) {
      if (*c == ':' || *c == '\0') {
        if (!name.empty()) languages.push_back(name);
        name.clear();
        if (*c == '\0') break;
      } else {
        name += *c;
      }
    }
  }
  // For example, LANG=de_DE.UTF-8 with no LANGUAGE gives {"de_DE.UTF-8"}.
  if (languages.empty()) languages.push_back(locale);
  return languages;
}

}  // namespace px
