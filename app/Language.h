// The language of what a person reads: the window, its message boxes, the
// failure message and the console's help. One catalogue per language,
// compiled in (app/lang/*.inc), keyed by the English text, which is the
// default and stays as it is. The log, the exit codes and the reason lines
// "ftpPX: <host>: <reason>" stay English.
#pragma once

#include <string>
#include <vector>

namespace ftpmain {

// One translated text: the English text as the key, and its translation.
struct TCatalogueEntry {
  const char* English;
  const char* Text;
};

// A language's catalogue: its BCP 47 tag, whether it is written right to
// left, and its texts.
struct TCatalogue {
  const char* Tag;
  bool RightToLeft;
  const TCatalogueEntry* Entries;
  std::size_t Count;
};

// Every catalogue compiled in; English, the default, has none.
const std::vector<TCatalogue>& Catalogues();
// Every English text that the catalogues translate: each one has them all.
const std::vector<const char*>& TranslatedTexts();

// The catalogue a list of preferred languages (BCP 47 tags or locale
// names, most wanted first) chooses: for each tag in turn, the tag itself,
// then its language alone, before the next tag; English ("en") when none
// has one. Traditional Chinese (zh-TW, zh-HK, zh-MO, zh-Hant) never takes
// the Simplified catalogue.
std::string ChooseLanguage(const std::vector<std::string>& Preferred);
// Whether `Tag` names English or a catalogue of its own (exactly, or by its
// language alone).
bool KnownLanguage(const std::string& Tag);

// The language of the texts from now on ("en" or a catalogue's tag).
void SetLanguage(const std::string& Tag);
const std::string& Language();
bool RightToLeft();

// `English` in the language chosen; the English text itself when the
// language has no translation of it.
const char* Text(const char* English);
std::string Text(const std::string& English);
// `Pattern` with %1, %2... replaced by `Arguments` in order.
std::string Format(const std::string& Pattern, const std::vector<std::string>& Arguments);
// A text that reads left to right (an address, a file name) inside a
// right-to-left text: kept in Unicode's isolates; unchanged otherwise.
std::string LeftToRight(const std::string& Text);

}  // namespace ftpmain
