// The options table, its parser and its help, and the program's own
// variables.
#include "app/Options.h"

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/ProxyChoice.h"
#include "app/RunOutcome.h"
#include "platform/program.h"

namespace ftpmain {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The words of a blank-separated list. Without streams: their locale
// machinery would be most of the Windows program's size.
std::vector<std::string> Words(const char* list) {
  std::vector<std::string> words;
  std::string word;
  for (const char* c = list;; ++c) {
    if (*c == ' ' || *c == '\0') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      if (*c == '\0') break;
    } else {
      word += *c;
    }
  }
  return words;
}

bool IsAlias(const std::string& argument, const char* aliases) {
  for (const std::string& word : Words(aliases))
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
      {TOptionId::Log, "--log", "", "/log", "FILE", kOnEvery,
       "append a log of the run to FILE (UTF-8, a time stamp per line)"},
      {TOptionId::Proxy, "--proxy", "", "/proxy", "URL", kOnEvery,
       "connect through this proxy (http://, socks5://, socks5h://, socks4a://, ftp://; no password; "
       "none: direct)"},
      {TOptionId::Help, "--help", "-h", "/?", "", kOnEvery, "show these options and the exit codes, and end"},
      {TOptionId::Version, "--version", "", "/version", "", kOnEvery, "show the version and end"},
  };
  return table;
}

void ParseArguments(const std::vector<std::string>& Arguments, unsigned Platforms, TOptions& Options) {
  // Read to the end past an unknown option, so that a log named later still
  // gets the report; the first fault is the one reported.
  for (std::size_t i = 0; i < Arguments.size(); ++i) {
    const std::string& argument = Arguments[i];
    if (argument == "--") {
      Options.InstallerArguments.assign(Arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, Arguments.end());
      return;
    }
    const TOptionSpec* option = Find(argument, Platforms);
    if (!option) {
      if (Options.Error.empty()) Options.Error = "unknown option \"" + argument + "\"";
      continue;
    }
    switch (option->Id) {
      case TOptionId::Unattended:
        Options.Unattended = true;
        break;
      case TOptionId::Log:
        if (i + 1 >= Arguments.size() || Arguments[i + 1].empty() || Arguments[i + 1] == "--") {
          if (Options.Error.empty()) Options.Error = "the option " + argument + " needs a file name";
          return;
        }
        Options.LogPath = Arguments[++i];
        break;
      case TOptionId::Proxy: {
        if (i + 1 >= Arguments.size() || Arguments[i + 1].empty() || Arguments[i + 1] == "--") {
          if (Options.Error.empty()) Options.Error = "the option " + argument + " needs a proxy URL or none";
          return;
        }
        const std::string& value = Arguments[++i];
        if (const std::string why = CheckProxyOption(value); !why.empty()) {
          if (Options.Error.empty()) Options.Error = why;
        } else {
          Options.Proxy = value;
        }
        break;
      }
      case TOptionId::Help:
        Options.Help = true;
        break;
      case TOptionId::Version:
        Options.Version = true;
        break;
    }
  }
}

void ParseCommandLine(const std::string& Line, unsigned Platforms, TOptions& Options) {
  const std::vector<TCommandWord> words = SplitCommandLine(Line, true);
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < words.size(); ++i) {
    arguments.push_back(words[i].Text);
    // The installer's part as it is written: quotes and blanks stay.
    if (words[i].Text == "--" && Line.compare(words[i].Begin, words[i].End - words[i].Begin, "--") == 0) {
      std::size_t tail = words[i].End;
      while (tail < Line.size() && (Line[tail] == ' ' || Line[tail] == '\t')) ++tail;
      Options.InstallerArgumentsText = Line.substr(tail);
      for (std::size_t j = i + 1; j < words.size(); ++j) arguments.push_back(words[j].Text);
      break;
    }
  }
  ParseArguments(arguments, Platforms, Options);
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
  if (kThisPlatform == kOnWindows) {
    ParseCommandLine(px::ProgramCommandLine(), kThisPlatform, options);
  } else {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    ParseArguments(arguments, kThisPlatform, options);
  }
  ReadProgramVariables([](const char* name) -> const char* { return std::getenv(name); }, options);
  return options;
}

std::string OptionsHelp(unsigned Platforms) {
  std::string text;
  for (const TOptionSpec& option : OptionsTable()) {
    if (!(option.Platforms & Platforms)) continue;
    std::string spellings = option.Name;
    for (const std::string& word : Words(option.Aliases)) spellings += ", " + word;
    if (*option.WindowsSpelling) spellings += ", " + std::string(option.WindowsSpelling);
    if (*option.Argument) spellings += " " + std::string(option.Argument);
    text += "  " + spellings + std::string(spellings.size() < 24 ? 24 - spellings.size() : 1, ' ') + option.Help + "\n";
  }
  return text;
}

}  // namespace ftpmain

namespace ftpmain {

std::string Usage(const std::string& Program, unsigned Platforms) {
  return "Usage: " + Program + " [option]... [-- installer argument...]\n" + OptionsHelp(Platforms) +
         "Arguments after -- go to the installer, after its quiet arguments in an unattended run.\n"
         "Exit codes:\n" +
         ExitCodesHelp(Platforms);
}

}  // namespace ftpmain
