// The program's texts in the user's language, headless: the failure message
// and the status texts in Japanese on standard error (the reason lines and
// the log stay English), and the console's text in the encoding of a
// locale that is not UTF-8. Run against ftpPX_test.exe under Wine too
// (tests/win32/app_sequence.sh), where the language comes from /language.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixtures/app_harness.h"
#include "tests/support/fixtures/ftp_script_server.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using apptest::Build;
using apptest::Concat;
using apptest::ReasonLine;
using apptest::Shown;
using ftptest::FtpScriptServer;
using ftptest::Site;

class AppLanguageRun : public apptest::AppRun {};

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& shown : lines)
    if (shown == line) return true;
  return false;
}

// The list fails and the fallback has no installer: the failure road,
// told in Japanese.
TEST_F(AppLanguageRun, FailureMessageInJapanese) {
  FtpScriptServer server({{Build().primary, Primary(std::nullopt)}, {Build().fallback, Site{}}}, Build().port);
  const std::string log = scratch_ / "run.log";
  std::map<std::string, std::string> env;
  std::vector<std::string> args{"--log", apptest::ProgramPath(log)};
  if (Build().windows) {
    args.insert(args.end(), {"/language", "ja"});
  } else {
    // As gettext reads them: LANGUAGE's list (its first entry has no
    // catalogue) under a locale that is not C.
    env = {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fi:ja_JP:de"}};
  }
  apptest::RunResult run = Run(env, false, args);
  EXPECT_EQ(run.exitCode, apptest::Seen(apptest::NothingInstalledCode()));
  const std::vector<std::string> shown = Shown(run.output);
  const std::vector<std::string> end{ReasonLine(Build().fallback + ": 550 Failed to open file."),
                                     "自動ダウンロードに失敗しました。次の場所から Paginex をインストールしてください:", "",
                                     Build().address};
  ASSERT_GE(shown.size(), end.size()) << run.output;
  EXPECT_EQ(std::vector<std::string>(shown.end() - static_cast<std::ptrdiff_t>(end.size()), shown.end()), end)
      << run.output;
  EXPECT_TRUE(Has(shown, "接続しました")) << run.output;
  EXPECT_FALSE(Has(shown, "Connected")) << run.output;
  // The log stays English, and says which language was chosen.
  const std::string text = testenv::ReadFile(log);
  EXPECT_NE(text.find("language: ja"), std::string::npos) << text;
  EXPECT_NE(text.find("outcome: every host failed"), std::string::npos) << text;
  EXPECT_EQ(text.find("自動"), std::string::npos) << text;
}

// An unknown tag falls through to the user's languages (none here:
// English), with a line in the log; the texts stay exactly English.
TEST_F(AppLanguageRun, UnknownTagFallsThroughWithALogLine) {
  FtpScriptServer server({{Build().primary, Primary(std::nullopt)}, {Build().fallback, Site{}}}, Build().port);
  const std::string log = scratch_ / "run.log";
  apptest::RunResult run = Run({}, false, {"--log", apptest::ProgramPath(log), "--language", "tlh-Latn"});
  EXPECT_EQ(run.exitCode, apptest::Seen(apptest::NothingInstalledCode()));
  const std::vector<std::string> shown = Shown(run.output);
  const std::vector<std::string> end = apptest::FailureLines(Build().fallback + ": 550 Failed to open file.");
  ASSERT_GE(shown.size(), end.size()) << run.output;
  EXPECT_EQ(std::vector<std::string>(shown.end() - static_cast<std::ptrdiff_t>(end.size()), shown.end()), end);
  const std::string text = testenv::ReadFile(log);
  EXPECT_NE(text.find("the language \"tlh-Latn\" has no catalogue"), std::string::npos) << text;
}

// A console whose locale is not UTF-8 gets its own encoding: the C locale's
// ASCII, the German help's umlauts transliterated. Windows' console takes
// UTF-16 and has no such case.
TEST_F(AppLanguageRun, HelpInTheLocalesEncoding) {
  if (Build().windows) GTEST_SKIP() << "Windows' console takes UTF-16";
  apptest::RunResult run = Run({{"LC_ALL", "C"}}, false, {"--language", "de", "--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("Exit-Codes:"), std::string::npos) << run.output;
  for (unsigned char c : run.output) ASSERT_LT(c, 0x80) << run.output;
  // The same in a UTF-8 locale keeps them.
  run = Run({{"LC_ALL", "C.UTF-8"}}, false, {"--language", "de", "--help"});
  EXPECT_NE(run.output.find("für das Installationsprogramm"), std::string::npos) << run.output;
}

}  // namespace
