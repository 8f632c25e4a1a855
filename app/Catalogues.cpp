// The catalogues compiled in: one source per language (app/lang/<tag>.inc),
// the same on every platform, so that ftpPX.exe stays one file and a POSIX
// build needs nothing installed beside the program.
#include <iterator>

#include "app/Language.h"

namespace ftpmain {

namespace {

// Plain strings that TranslatedTexts hands out in the order of app/lang/texts.inc; the language
// catalogues below are arrays of TCatalogueEntry instead.
const char* const kTexts[] = {
#include "app/lang/texts.inc"
};


const TCatalogueEntry kGerman[] = {
#include "app/lang/de.inc"
};
const TCatalogueEntry kFrench[] = {
#include "app/lang/fr.inc"
};
const TCatalogueEntry kSpanish[] = {
#include "app/lang/es.inc"
};
const TCatalogueEntry kItalian[] = {
#include "app/lang/it.inc"
};
const TCatalogueEntry kPortugueseBrazil[] = {
#include "app/lang/pt-BR.inc"
};
const TCatalogueEntry kPolish[] = {
#include "app/lang/pl.inc"
};
const TCatalogueEntry kRussian[] = {
#include "app/lang/ru.inc"
};
const TCatalogueEntry kJapanese[] = {
#include "app/lang/ja.inc"
};
const TCatalogueEntry kChineseSimplified[] = {
#include "app/lang/zh-CN.inc"
};
const TCatalogueEntry kKorean[] = {
#include "app/lang/ko.inc"
};
const TCatalogueEntry kArabic[] = {
#include "app/lang/ar.inc"
};

// N is deduced from the array reference, so each catalogue's count always matches the entries its
// .inc file holds; a pointer would not bind here.
template <std::size_t N>
TCatalogue Catalogue(const char* tag, bool rightToLeft, const TCatalogueEntry (&entries)[N]) {
  return {tag, rightToLeft, entries, N};
}

}  // namespace

const std::vector<TCatalogue>& Catalogues() {
  // Built once, on the first call; the catalogues come in the order listed, and only "ar" is
  // marked right to left.
  static const std::vector<TCatalogue> catalogues{
      Catalogue("de", false, kGerman),     Catalogue("fr", false, kFrench),
      Catalogue("es", false, kSpanish),    Catalogue("it", false, kItalian),
      Catalogue("pt-BR", false, kPortugueseBrazil), Catalogue("pl", false, kPolish),
      Catalogue("ru", false, kRussian),    Catalogue("ja", false, kJapanese),
      Catalogue("zh-CN", false, kChineseSimplified), Catalogue("ko", false, kKorean),
      Catalogue("ar", true, kArabic),
  };
  return catalogues;
}

const std::vector<const char*>& TranslatedTexts() {
  // Holds only the pointers; the texts they point to are static arrays and live for the whole
  // program.
  static const std::vector<const char*> texts(std::begin(kTexts), std::end(kTexts));
  return texts;
}

}  // namespace ftpmain
