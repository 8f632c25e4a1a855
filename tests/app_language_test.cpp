// The catalogues and the choice of a language: every catalogue complete
// (each English text translated, its placeholders and fixed words kept in
// order), every text the program shows among the translated ones, the
// catalogue each list of preferred languages chooses, and the POSIX
// locale variables read as gettext reads them.
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Language.h"
#include "app/Options.h"
#include "app/Platforms.h"
#include "app/RunOutcome.h"
#include "platform/language.h"

namespace ftpmain {
extern const char* const FTPMainFormText;
}

namespace {

using ftpmain::TCatalogue;

// The placeholders %1..%9 of a text, in their order.
std::vector<std::string> Placeholders(const std::string& text) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') found.push_back(text.substr(i, 2));
  return found;
}

// Words that no translation changes: names, the option separator, the
// argument's name, figures.
const char* const kFixedWords[] = {"ftpPX", "Paginex", "FTP", "DoCommand", "FILE", "UTF-8",
                                   "259",   "3010",    "1641", "pt-BR",    "--"};

TEST(AppLanguage, EveryCatalogueIsComplete) {
  const std::vector<const char*>& texts = ftpmain::TranslatedTexts();
  ASSERT_FALSE(texts.empty());
  std::set<std::string> tags;
  for (const TCatalogue& catalogue : ftpmain::Catalogues()) {
    SCOPED_TRACE(catalogue.Tag);
    EXPECT_TRUE(tags.insert(catalogue.Tag).second) << "two catalogues for one tag";
    std::map<std::string, std::string> entries;
    for (std::size_t i = 0; i < catalogue.Count; ++i) {
      const auto& entry = catalogue.Entries[i];
      EXPECT_TRUE(entries.emplace(entry.English, entry.Text).second) << "twice: " << entry.English;
    }
    for (const char* english : texts) {
      SCOPED_TRACE(english);
      auto found = entries.find(english);
      ASSERT_NE(found, entries.end()) << "not translated";
      const std::string& text = found->second;
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(Placeholders(text), Placeholders(english)) << text;
      for (const char* word : kFixedWords)
        if (std::strstr(english, word)) EXPECT_NE(text.find(word), std::string::npos) << word << " lost in: " << text;
      entries.erase(found);
    }
    for (const auto& [english, text] : entries) ADD_FAILURE() << "a translation of no English text: " << english;
  }
  // The languages asked for, at least.
  for (const char* tag : {"de", "fr", "es", "it", "pt-BR", "pl", "ru", "ja", "zh-CN", "ko", "ar"})
    EXPECT_EQ(tags.count(tag), 1u) << tag;
}

// The texts the program shows are the catalogues' keys: the window's
// captions in its description, the help's lines. A text added without its
// translations fails here.
TEST(AppLanguage, ShownTextsAreTranslated) {
  std::set<std::string> keys(ftpmain::TranslatedTexts().begin(), ftpmain::TranslatedTexts().end());
  const std::string form = ftpmain::FTPMainFormText;
  int captions = 0;
  for (std::size_t at = form.find("Caption = '"); at != std::string::npos; at = form.find("Caption = '", at + 1)) {
    const std::size_t begin = at + 11;
    const std::string caption = form.substr(begin, form.find('\'', begin) - begin);
    EXPECT_EQ(keys.count(caption), 1u) << caption;
    ++captions;
  }
  EXPECT_EQ(captions, 3) << "the form's title, label and button";
  for (const ftpmain::TOptionSpec& option : ftpmain::OptionsTable()) EXPECT_EQ(keys.count(option.Help), 1u) << option.Help;
}

// Every line of the help, on each platform, reads otherwise in every
// language than in English: an option, variable or end added without its
// translations fails here.
TEST(AppLanguage, EveryLineOfTheHelpIsTranslated) {
  auto lines = [](const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  };
  for (unsigned platform : {ftpmain::kOnPosix, ftpmain::kOnWindows}) {
    ftpmain::SetLanguage("en");
    const std::vector<std::string> english = lines(ftpmain::Usage("ftpPX", platform));
    for (const ftpmain::TCatalogue& catalogue : ftpmain::Catalogues()) {
      ftpmain::SetLanguage(catalogue.Tag);
      const std::vector<std::string> translated = lines(ftpmain::Usage("ftpPX", platform));
      ASSERT_EQ(translated.size(), english.size()) << catalogue.Tag;
      for (std::size_t i = 0; i < english.size(); ++i)
        EXPECT_NE(translated[i], english[i]) << catalogue.Tag << " has no translation of: " << english[i];
    }
  }
  ftpmain::SetLanguage("en");
}

TEST(AppLanguage, ChoiceFromThePreferredLanguages) {
  struct Case {
    std::vector<std::string> preferred;
    const char* chosen;
  };
  const Case cases[] = {
      {{}, "en"},
      {{"de-DE"}, "de"},
      {{"de_AT.UTF-8"}, "de"},
      {{"fr-CA", "de"}, "fr"},
      // English listed first wins over a later catalogue.
      {{"en-US", "de-DE"}, "en"},
      // A language without a catalogue passes to the next tag.
      {{"fi-FI", "sv", "ja-JP"}, "ja"},
      {{"fi-FI"}, "en"},
      // The exact tag, then the language alone, before the next tag.
      {{"pt-BR"}, "pt-BR"},
      {{"pt-PT", "es"}, "pt-BR"},
      {{"PT_br"}, "pt-BR"},
      // Simplified Chinese by region or script; Traditional never takes it.
      {{"zh-CN"}, "zh-CN"},
      {{"zh"}, "zh-CN"},
      {{"zh-SG"}, "zh-CN"},
      {{"zh-Hans-HK"}, "zh-CN"},
      {{"zh-TW"}, "en"},
      {{"zh_HK.UTF-8", "ko-KR"}, "ko"},
      {{"zh-Hant", "ja"}, "ja"},
      {{"zh-Hant-CN"}, "en"},
      {{"zh-MO", "zh-CN"}, "zh-CN"},
      {{"ar-EG"}, "ar"},
      {{"ru-UA", "uk"}, "ru"},
      {{"", "pl-PL"}, "pl"},
      {{"sr@latin", "it_IT@euro"}, "it"},
  };
  for (const Case& c : cases) {
    std::string list;
    for (const std::string& tag : c.preferred) list += "[" + tag + "]";
    EXPECT_EQ(ftpmain::ChooseLanguage(c.preferred), c.chosen) << list;
  }
  EXPECT_TRUE(ftpmain::KnownLanguage("pt-BR"));
  EXPECT_TRUE(ftpmain::KnownLanguage("en-GB"));
  EXPECT_FALSE(ftpmain::KnownLanguage("xx"));
  EXPECT_FALSE(ftpmain::KnownLanguage("zh-TW"));
}

TEST(AppLanguage, TextsInTheChosenLanguage) {
  ftpmain::SetLanguage("de-CH");
  EXPECT_EQ(ftpmain::Language(), "de");
  EXPECT_STREQ(ftpmain::Text("Cancel"), "Abbrechen");
  EXPECT_EQ(ftpmain::Format(ftpmain::Text("%1 of %2 loaded"), {"10", "20"}), "10 von 20 geladen");
  // A text without a translation stays English.
  EXPECT_STREQ(ftpmain::Text("ftpPX: a reason"), "ftpPX: a reason");
  EXPECT_EQ(ftpmain::LeftToRight("http://a/"), "http://a/");
  EXPECT_FALSE(ftpmain::RightToLeft());

  ftpmain::SetLanguage("ar");
  EXPECT_TRUE(ftpmain::RightToLeft());
  EXPECT_STREQ(ftpmain::Text("Cancel"), "إلغاء");
  EXPECT_EQ(ftpmain::LeftToRight("http://a/"), "\xE2\x81\xA6http://a/\xE2\x81\xA9");

  ftpmain::SetLanguage("xx");
  EXPECT_EQ(ftpmain::Language(), "en");
  EXPECT_STREQ(ftpmain::Text("Cancel"), "Cancel");
  ftpmain::SetLanguage("en");
}

TEST(PlatformLanguage, LocaleVariablesAsGettextReadsThem) {
  static std::map<std::string, std::string> variables;
  auto get = [](const char* name) -> const char* {
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  };
  struct Case {
    std::map<std::string, std::string> set;
    std::vector<std::string> languages;
  };
  const Case cases[] = {
      {{}, {}},
      {{{"LANG", "de_DE.UTF-8"}}, {"de_DE.UTF-8"}},
      // LC_ALL before LC_MESSAGES before LANG; an empty one does not count.
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, {"fr_FR.UTF-8"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "ja_JP.UTF-8"}}, {"ja_JP.UTF-8"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}}, {"de_DE.UTF-8"}},
      // LANGUAGE's list replaces the locale's language, empty names skipped.
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "pt_BR:fr::en"}}, {"pt_BR", "fr", "en"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", ""}}, {"de_DE.UTF-8"}},
      // The C locale translates nothing, whatever LANGUAGE says.
      {{{"LANG", "C"}, {"LANGUAGE", "de"}}, {}},
      {{{"LC_ALL", "POSIX"}, {"LANGUAGE", "de"}}, {}},
      {{{"LC_ALL", "C.UTF-8"}, {"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de"}}, {}},
      {{{"LANGUAGE", "de"}}, {}},
  };
  for (const Case& c : cases) {
    variables = c.set;
    EXPECT_EQ(px::LanguagesOfLocaleVariables(get), c.languages) << ::testing::PrintToString(c.set);
  }
}

}  // namespace
