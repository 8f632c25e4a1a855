// The options table, its parser and its help, and the program's own
// variables.
#include "app/Options.h"

#include <cstdlib>
#include <limits>
#include <sstream>

namespace ftpmain {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

bool IsAlias(const std::string& argument, const char* aliases) {
  std::istringstream words(aliases);
  std::string word;
  while (words >> word)
    if (word == argument) return true;
  return false;
}

// The table's line that `argument` spells; null when none does. The
// Windows spelling is typed in any case, as Windows switches are.
const TOptionSpec* Find(const std::string& argument, unsigned platforms) {
  for (const TOptionSpec& option : OptionsTable()) {
    if (!(option.Platforms & platforms)) continue;
    if (argument == option.Name || IsAlias(argument, option.Aliases) ||
        (*option.WindowsSpelling && Lower(argument) == Lower(option.WindowsSpelling)))
      return &option;
  }
  return nullptr;
}

}  // namespace

const std::vector<TOptionSpec>& OptionsTable() {
  static const std::vector<TOptionSpec> table{
      {TOptionId::Unattended, "--unattended", "", "/quiet", "", kOnEvery,
       "no window, even on a display: the texts go to standard error"},
      {TOptionId::Help, "--help", "-h", "/?", "", kOnEvery, "show these options and end"},
  };
  return table;
}

void ParseArguments(const std::vector<std::string>& Arguments, unsigned Platforms, TOptions& Options) {
  for (const std::string& argument : Arguments) {
    const TOptionSpec* option = Find(argument, Platforms);
    if (!option) {
      Options.Unknown.push_back(argument);
      continue;
    }
    switch (option->Id) {
      case TOptionId::Unattended:
        Options.Unattended = true;
        break;
      case TOptionId::Help:
        Options.Help = true;
        break;
    }
  }
}

void ReadProgramVariables(const char* (*Get)(const char* Name), TOptions& Options) {
  if (const char* value = Get("FTPPX_TIMEOUT_MS"); value && *value) {
    char* end = nullptr;
    const long long ms = std::strtoll(value, &end, 10);
    if (*end == '\0' && ms > 0 && ms <= std::numeric_limits<std::int32_t>::max())
      Options.UnattendedTimeOutMs = static_cast<std::int32_t>(ms);
  }
  if (const char* value = Get("FTPPX_TRACE_VIEW")) Options.TraceView = std::string(value) == "1";
}

TOptions ReadOptions(int argc, char** argv) {
  TOptions options;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  ParseArguments(arguments, kThisPlatform, options);
  ReadProgramVariables([](const char* name) -> const char* { return std::getenv(name); }, options);
  return options;
}

std::string OptionsHelp(unsigned Platforms) {
  std::string text;
  for (const TOptionSpec& option : OptionsTable()) {
    if (!(option.Platforms & Platforms)) continue;
    std::string spellings = option.Name;
    std::istringstream words(option.Aliases);
    for (std::string word; words >> word;) spellings += ", " + word;
    if (*option.WindowsSpelling) spellings += ", " + std::string(option.WindowsSpelling);
    if (*option.Argument) spellings += " " + std::string(option.Argument);
    text += "  " + spellings + std::string(spellings.size() < 24 ? 24 - spellings.size() : 1, ' ') + option.Help + "\n";
  }
  return text;
}

}  // namespace ftpmain
