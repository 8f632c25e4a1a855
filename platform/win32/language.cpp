// The user's languages on Windows; the console gets UTF-16, so its text
// needs no conversion here.
#include "platform/win32/internal.h"

#include <cwchar>

#include "platform/language.h"

namespace px {

std::vector<std::string> PreferredLanguages() {
  ULONG count = 0;
  ULONG size = 0;
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return {};
  std::wstring names(size, L'\0');
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) return {};
  // A list of names, each ended by a zero, the list by a second one.
  std::vector<std::string> languages;
  for (const wchar_t* name = names.c_str(); *name; name += std::wcslen(name) + 1)
    languages.push_back(win32::Utf8(name));
  return languages;
}

std::string ConsoleText(const std::string& utf8) { return utf8; }

void UseLanguageForSystemTexts(const std::string& tag) {
  // The names list: the tag, then the list's end (two zeros).
  std::wstring names = win32::Wide(tag);
  names.push_back(L'\0');
  names.push_back(L'\0');
  ULONG count = 0;
  ::SetThreadPreferredUILanguages(MUI_LANGUAGE_NAME, names.c_str(), &count);
}

}  // namespace px
