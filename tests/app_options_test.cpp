// The command line as ftpPX reads it (the options table, the words by the
// Windows rules, the text after "--" kept verbatim), its help, the
// program's own variables, and the exit code of each kind of end on both
// platforms.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/Options.h"
#include "app/RunLog.h"
#include "app/RunOutcome.h"

namespace {

using ftpmain::kOnPosix;
using ftpmain::kOnWindows;
using ftpmain::TOptions;
using ftpmain::TRunEnd;

// Words as CommandLineToArgvW gives them.
TEST(AppCommandLine, SplitsByTheWindowsRules) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"/S", {"/S"}},
      {"  /VERYSILENT   /SUPPRESSMSGBOXES\t/NORESTART ", {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"}},
      {"\"two words\" x", {"two words", "x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"a \\\"quoted\\\" word\"", {"a \"quoted\" word"}},
      {"C:\\dir\\ \\\\server\\share", {"C:\\dir\\", "\\\\server\\share"}},
      {"\"ends in a backslash\\\\\"", {"ends in a backslash\\"}},
      {"\"\"", {""}},
      {"\"in \"\"quotes\"\" twice\"", {"in \"quotes\" twice"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ftpmain::SplitArguments(c.line), c.words);
    // Joined again, they split into the same words.
    EXPECT_EQ(ftpmain::SplitArguments(ftpmain::JoinArguments(c.words)), c.words);
  }
}

// The program's own name has rules of its own: no escapes.
TEST(AppCommandLine, ProgramNameAndTheTailAfterTheSeparator) {
  ftpmain::TOptions options;
  ftpmain::ParseCommandLine("\"C:\\Program Files\\ftpPX.exe\" /QUIET /log \"C:\\logs\\ftp PX.log\" --  /D=C:\\Program Files\\x  \"q\"",
                            kOnWindows, options);
  EXPECT_EQ(options.Error, "");
  EXPECT_TRUE(options.Unattended);
  EXPECT_EQ(options.LogPath, "C:\\logs\\ftp PX.log");
  EXPECT_EQ(options.InstallerArgumentsText, "/D=C:\\Program Files\\x  \"q\"");
  EXPECT_EQ(options.InstallerArguments, (std::vector<std::string>{"/D=C:\\Program", "Files\\x", "q"}));
}

TEST(AppOptions, TableOnBothPlatforms) {
  struct Case {
    std::vector<std::string> arguments;
    bool unattended, help, version;
    std::string log, error;
    std::vector<std::string> installer;
  };
  const Case cases[] = {
      {{"--unattended"}, true, false, false, "", "", {}},
      {{"/Quiet"}, true, false, false, "", "", {}},
      {{"-h"}, false, true, false, "", "", {}},
      {{"/?"}, false, true, false, "", "", {}},
      {{"--version"}, false, false, true, "", "", {}},
      {{"/LOG", "x.log", "--", "--help", "a b"}, false, false, false, "x.log", "", {"--help", "a b"}},
      {{"/qiet"}, false, false, false, "", "unknown option \"/qiet\"", {}},
      // The first fault counts; a log named later still gets the report.
      {{"stray", "--log", "y.log"}, false, false, false, "y.log", "unknown option \"stray\"", {}},
      {{"--log"}, false, false, false, "", "the option --log needs a file name", {}},
      {{"--log", "--"}, false, false, false, "", "the option --log needs a file name", {}},
      // A long option's argument may follow it after "=", as GNU programs take it.
      {{"--log=x.log", "--unattended"}, true, false, false, "x.log", "", {}},
      {{"--log=a=b c.log"}, false, false, false, "a=b c.log", "", {}},
      {{"--log="}, false, false, false, "", "the option --log needs a file name", {}},
      {{"--version=2"}, false, false, false, "", "the option --version takes no argument", {}},
      {{"--bogus=1"}, false, false, false, "", "unknown option \"--bogus=1\"", {}},
      // Only the GNU spellings take "="; after "--" it is the installer's.
      {{"/log=x.log"}, false, false, false, "", "unknown option \"/log=x.log\"", {}},
      {{"--", "--log=y"}, false, false, false, "", "", {"--log=y"}},
      // Windows switches are typed in any case; the others are not.
      {{"/QuIeT"}, true, false, false, "", "", {}},
      {{"--UNATTENDED"}, false, false, false, "", "unknown option \"--UNATTENDED\"", {}},
      {{"quiet"}, false, false, false, "", "unknown option \"quiet\"", {}},
  };
  for (unsigned platform : {kOnPosix, kOnWindows})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.arguments.front());
      ftpmain::TOptions options;
      ftpmain::ParseArguments(c.arguments, platform, options);
      EXPECT_EQ(options.Unattended, c.unattended);
      EXPECT_EQ(options.Help, c.help);
      EXPECT_EQ(options.Version, c.version);
      EXPECT_EQ(options.LogPath, c.log);
      EXPECT_EQ(options.Error, c.error);
      EXPECT_EQ(options.InstallerArguments, c.installer);
    }
}

TEST(AppExitCodes, OnePerKindOfEnd) {
  struct Case {
    ftpmain::TRunOutcome outcome;
    int windows, posix;
  };
  const Case cases[] = {
      {{TRunEnd::Installed, 0, {}}, 0, 0},
      {{TRunEnd::Installed, 3010, {}}, 3010, 3010},
      {{TRunEnd::Installed, 1641, {}}, 1641, 1641},
      {{TRunEnd::Installed, 143, {}}, 143, 143},
      {{TRunEnd::Installed, 259, {}}, 1603, 69},
      {{TRunEnd::Cancelled, 0, {}}, 1602, 130},
      {{TRunEnd::SessionEnded, 0, {}}, 1602, 130},
      {{TRunEnd::ConsentDeclined, 0, {}}, 1602, 130},
      {{TRunEnd::Running, 0, {}}, 1602, 130},
      {{TRunEnd::EveryHostFailed, 0, {}}, 1603, 69},
      {{TRunEnd::FileRefused, 0, {}}, 1603, 69},
      {{TRunEnd::NoPrivateFolder, 0, {}}, 1603, 69},
      {{TRunEnd::NotStarted, 0, {}}, 1603, 69},
      {{TRunEnd::AnotherRun, 0, {}}, 1618, 75},
      {{TRunEnd::BadCommandLine, 0, {}}, 1639, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ftpmain::OutcomeText(c.outcome));
    EXPECT_EQ(ftpmain::ExitCode(c.outcome, kOnWindows), c.windows);
    EXPECT_EQ(ftpmain::ExitCode(c.outcome, kOnPosix), c.posix);
  }
}

// Every option of the table is in the help, in each of its spellings.
TEST(AppOptions, HelpShowsTheWholeTable) {
  const std::string help = ftpmain::OptionsHelp(ftpmain::kThisPlatform);
  for (const ftpmain::TOptionSpec& option : ftpmain::OptionsTable()) {
    EXPECT_NE(help.find(option.Name), std::string::npos) << option.Name;
    EXPECT_NE(help.find(option.WindowsSpelling), std::string::npos) << option.WindowsSpelling;
    EXPECT_NE(help.find(option.Help), std::string::npos) << option.Help;
  }
}

TEST(AppOptions, ProgramVariables) {
  static std::map<std::string, std::string> variables;
  auto get = [](const char* name) -> const char* {
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  };
  struct Case {
    std::map<std::string, std::string> set;
    std::int32_t timeOutMs;
    bool trace;
    bool refused;  // a malformed bound: an error of the command line
  };
  const std::int32_t standard = ftpmain::kDefaultUnattendedTimeOutMs;
  const Case cases[] = {
      {{}, standard, false, false},
      {{{"FTPPX_TIMEOUT_MS", "250"}, {"FTPPX_TRACE_VIEW", "1"}}, 250, true, false},
      {{{"FTPPX_TIMEOUT_MS", "2147483647"}}, 2147483647, false, false},
      // Set but empty: as if unset.
      {{{"FTPPX_TIMEOUT_MS", ""}}, standard, false, false},
      // Not a bound above 0 that fits: refused, never silently the standard one.
      {{{"FTPPX_TIMEOUT_MS", "0"}}, standard, false, true},
      {{{"FTPPX_TIMEOUT_MS", "-5"}}, standard, false, true},
      {{{"FTPPX_TIMEOUT_MS", "+5"}}, standard, false, true},
      {{{"FTPPX_TIMEOUT_MS", " 5"}}, standard, false, true},
      {{{"FTPPX_TIMEOUT_MS", "2147483648"}}, standard, false, true},
      {{{"FTPPX_TIMEOUT_MS", "99999999999999999999999"}}, standard, false, true},
      {{{"FTPPX_TIMEOUT_MS", "250ms"}}, standard, false, true},
      {{{"FTPPX_TRACE_VIEW", "yes"}}, standard, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set.empty() ? std::string("none") : c.set.begin()->second);
    variables = c.set;
    TOptions options;
    ftpmain::ReadProgramVariables(get, options);
    EXPECT_EQ(options.UnattendedTimeOutMs, c.timeOutMs);
    EXPECT_EQ(options.TraceView, c.trace);
    if (c.refused) {
      EXPECT_EQ(options.Error, "FTPPX_TIMEOUT_MS \"" + c.set.begin()->second +
                                   "\" is not a number of milliseconds from 1 to 2147483647");
    } else {
      EXPECT_EQ(options.Error, "");
    }
  }
  // A fault of the arguments is the one reported.
  variables = {{"FTPPX_TIMEOUT_MS", "x"}};
  TOptions options;
  ftpmain::ParseArguments({"/qiet"}, kOnPosix, options);
  ftpmain::ReadProgramVariables(get, options);
  EXPECT_EQ(options.Error, "unknown option \"/qiet\"");
}

// The help says only what holds on its platform, and names every variable
// the program reads there.
TEST(AppOptions, HelpOfEachPlatform) {
  const std::string posix = ftpmain::Usage("ftpPX", kOnPosix);
  const std::string windows = ftpmain::Usage("ftpPX", kOnWindows);
  for (const char* windowsOnly : {"consent", "259", "3010", "1641", "1602", "1603", "1618", "1639", "TMP, TEMP"})
    EXPECT_EQ(posix.find(windowsOnly), std::string::npos) << windowsOnly << "\n" << posix;
  for (const char* posixOnly : {"SIGTERM", "  130 ", "  69 ", "  75 ", "  64 ", "TMPDIR", "DISPLAY", "FTPPX_TRACE_VIEW"})
    EXPECT_EQ(windows.find(posixOnly), std::string::npos) << posixOnly << "\n" << windows;
  for (const std::string& help : {posix, windows}) {
    EXPECT_NE(help.find("Environment:\n  FTPPX_TIMEOUT_MS "), std::string::npos) << help;
    EXPECT_NE(help.find("--log=FILE"), std::string::npos) << help;
  }
  EXPECT_NE(windows.find("the user declined the consent prompt"), std::string::npos) << windows;
  EXPECT_NE(posix.find("  130   the user ended the run"), std::string::npos) << posix;
}

// The log's time stamps, computed without the system's calendar: a leap
// day, the end of a century.
TEST(AppRunLog, TimeStamps) {
  EXPECT_EQ(ftpmain::LogTimeStamp(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(ftpmain::LogTimeStamp(951782400123), "2000-02-29T00:00:00.123Z");
  EXPECT_EQ(ftpmain::LogTimeStamp(1797414765123), "2026-12-16T09:52:45.123Z");
  EXPECT_EQ(ftpmain::LogTimeStamp(4102444799999), "2099-12-31T23:59:59.999Z");
}

}  // namespace
