// The user's languages and the console's encoding on POSIX.
#include "platform/language.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace px {

std::vector<std::string> PreferredLanguages() {
  return LanguagesOfLocaleVariables([](const char* name) -> const char* { return std::getenv(name); });
}

namespace {

// The encoding of the user's locale, read without changing the process's
// own locale (which would change how numbers are read and written); empty
// when the locale is not installed.
std::string LocaleEncoding() {
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return {};
  const char* codeset = nl_langinfo_l(CODESET, locale);
  std::string encoding = codeset ? codeset : "";
  freelocale(locale);
  return encoding;
}

bool IsUtf8(const std::string& encoding) {
  std::string folded;
  for (char c : encoding)
    if (c != '-' && c != '_') folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return folded == "UTF8";
}

}  // namespace

std::string ConsoleText(const std::string& utf8) {
  static const std::string encoding = LocaleEncoding();
  if (encoding.empty() || IsUtf8(encoding)) return utf8;
  bool ascii = true;
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  if (ascii) return utf8;
  const iconv_t convert = iconv_open((encoding + "//TRANSLIT").c_str(), "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string out;
  char buffer[256];
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  while (inLeft > 0) {
    char* next = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = iconv(convert, &in, &inLeft, &next, &outLeft);
    out.append(buffer, static_cast<std::size_t>(next - buffer));
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A character the encoding has no form for, or a broken sequence:
      // a question mark for it, and on past the whole character.
      out += '?';
      do {
        ++in;
        --inLeft;
      } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
    }
  }
  char* next = buffer;
  std::size_t outLeft = sizeof buffer;
  iconv(convert, nullptr, nullptr, &next, &outLeft);
  out.append(buffer, static_cast<std::size_t>(next - buffer));
  iconv_close(convert);
  return out;
}

void UseLanguageForSystemTexts(const std::string&) {}

}  // namespace px
