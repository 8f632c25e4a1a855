// The options table and the program's own variables: what each spelling
// sets, what is left as unknown, and which values of a variable count.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Options.h"

namespace {

using ftpmain::TOptions;

TOptions Parse(const std::vector<std::string>& arguments, unsigned platforms = ftpmain::kOnEvery) {
  TOptions options;
  ftpmain::ParseArguments(arguments, platforms, options);
  return options;
}

TEST(AppOptions, EachSpellingSetsItsOption) {
  struct Case {
    std::vector<std::string> arguments;
    bool unattended;
    bool help;
    std::vector<std::string> unknown;
  };
  const Case cases[] = {
      {{}, false, false, {}},
      {{"--unattended"}, true, false, {}},
      // Windows switches are typed in any case; the others are not.
      {{"/quiet"}, true, false, {}},
      {{"/QuIeT"}, true, false, {}},
      {{"--UNATTENDED"}, false, false, {"--UNATTENDED"}},
      {{"--help"}, false, true, {}},
      {{"-h"}, false, true, {}},
      {{"/?"}, false, true, {}},
      {{"--unattended", "/qiet", "-x", "--help"}, true, true, {"/qiet", "-x"}},
      {{"quiet"}, false, false, {"quiet"}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& argument : c.arguments) name += argument + " ";
    SCOPED_TRACE(name);
    const TOptions options = Parse(c.arguments);
    EXPECT_EQ(options.Unattended, c.unattended);
    EXPECT_EQ(options.Help, c.help);
    EXPECT_EQ(options.Unknown, c.unknown);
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
  };
  const std::int32_t standard = ftpmain::kDefaultUnattendedTimeOutMs;
  const Case cases[] = {
      {{}, standard, false},
      {{{"FTPPX_TIMEOUT_MS", "250"}, {"FTPPX_TRACE_VIEW", "1"}}, 250, true},
      {{{"FTPPX_TIMEOUT_MS", "2147483647"}}, 2147483647, false},
      // Not a bound above 0 that fits: the standard one.
      {{{"FTPPX_TIMEOUT_MS", "0"}}, standard, false},
      {{{"FTPPX_TIMEOUT_MS", "-5"}}, standard, false},
      {{{"FTPPX_TIMEOUT_MS", "2147483648"}}, standard, false},
      {{{"FTPPX_TIMEOUT_MS", "250ms"}}, standard, false},
      {{{"FTPPX_TIMEOUT_MS", ""}}, standard, false},
      {{{"FTPPX_TRACE_VIEW", "yes"}}, standard, false},
  };
  for (const Case& c : cases) {
    variables = c.set;
    TOptions options;
    ftpmain::ReadProgramVariables(get, options);
    EXPECT_EQ(options.UnattendedTimeOutMs, c.timeOutMs);
    EXPECT_EQ(options.TraceView, c.trace);
  }
}

}  // namespace
