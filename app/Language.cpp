// The catalogues' lookup and the choice of a language from the preferred
// ones.
#include "app/Language.h"

#include <cstring>

namespace ftpmain {

namespace {

std::string gLanguage = "en";
const TCatalogue* gCatalogue = nullptr;

// A tag as the choice compares it: lower case, '-' between its parts, a
// locale name's encoding and modifier gone ("pt_BR.UTF-8" is "pt-br").
std::string Normal(const std::string& tag) {
  std::string text;
  for (char c : tag) {
    if (c == '.' || c == '@') break;
    text += c == '_' ? '-' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return text;
}

std::vector<std::string> Parts(const std::string& tag) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : tag + "-") {
    if (c == '-') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

// Chinese in Traditional characters: the script, or a region that writes
// it when no script is given.
bool TraditionalChinese(const std::vector<std::string>& parts) {
  if (parts.empty() || parts[0] != "zh") return false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i] == "hant") return true;
    if (parts[i] == "hans") return false;
  }
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (parts[i] == "tw" || parts[i] == "hk" || parts[i] == "mo") return true;
  return false;
}

const TCatalogue* Exact(const std::string& tag) {
  for (const TCatalogue& catalogue : Catalogues())
    if (Normal(catalogue.Tag) == tag) return &catalogue;
  return nullptr;
}

// The catalogue of a language alone: the one whose tag is the language
// itself, else the one catalogue of that language (pt-BR for "pt", zh-CN
// for "zh").
const TCatalogue* OfLanguage(const std::string& language) {
  if (const TCatalogue* exact = Exact(language)) return exact;
  for (const TCatalogue& catalogue : Catalogues())
    if (Parts(Normal(catalogue.Tag))[0] == language) return &catalogue;
  return nullptr;
}

// The catalogue `tag` takes ("en" for English), or empty when none.
std::string Match(const std::string& tag) {
  const std::vector<std::string> parts = Parts(Normal(tag));
  if (parts.empty()) return {};
  if (parts[0] == "en") return "en";
  if (TraditionalChinese(parts)) return {};
  if (const TCatalogue* exact = Exact(Normal(tag))) return exact->Tag;
  if (const TCatalogue* language = OfLanguage(parts[0])) return language->Tag;
  return {};
}

}  // namespace

std::string ChooseLanguage(const std::vector<std::string>& Preferred) {
  for (const std::string& tag : Preferred)
    if (std::string chosen = Match(tag); !chosen.empty()) return chosen;
  return "en";
}

bool KnownLanguage(const std::string& Tag) { return !Match(Tag).empty(); }

void SetLanguage(const std::string& Tag) {
  gLanguage = "en";
  gCatalogue = nullptr;
  const std::string chosen = Match(Tag);
  if (chosen.empty() || chosen == "en") return;
  gCatalogue = Exact(Normal(chosen));
  gLanguage = chosen;
}

const std::string& Language() { return gLanguage; }

bool RightToLeft() { return gCatalogue && gCatalogue->RightToLeft; }

const char* Text(const char* English) {
  if (gCatalogue)
    for (std::size_t i = 0; i < gCatalogue->Count; ++i)
      if (std::strcmp(gCatalogue->Entries[i].English, English) == 0) return gCatalogue->Entries[i].Text;
  return English;
}

std::string Text(const std::string& English) { return Text(English.c_str()); }

std::string Format(const std::string& Pattern, const std::vector<std::string>& Arguments) {
  std::string text;
  for (std::size_t i = 0; i < Pattern.size(); ++i) {
    if (Pattern[i] == '%' && i + 1 < Pattern.size() && Pattern[i + 1] >= '1' && Pattern[i + 1] <= '9') {
      const std::size_t n = static_cast<std::size_t>(Pattern[i + 1] - '1');
      if (n < Arguments.size()) text += Arguments[n];
      ++i;
    } else {
      text += Pattern[i];
    }
  }
  return text;
}

std::string LeftToRight(const std::string& Text) {
  // U+2066 LEFT-TO-RIGHT ISOLATE ... U+2069 POP DIRECTIONAL ISOLATE.
  return RightToLeft() ? "\xE2\x81\xA6" + Text + "\xE2\x81\xA9" : Text;
}

}  // namespace ftpmain
