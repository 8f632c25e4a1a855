// The options table, its parser and its help, and the program's own
// variables.
#include "app/Options.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Language.h"
#include "app/ProxyChoice.h"
#include "app/RunOutcome.h"
#include "platform/program.h"

namespace ftpmain {

namespace {

// Folds only ASCII A to Z, with no locale; any other byte, UTF-8 ones included, stays as it is.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The words of a blank-separated list. Without streams: their locale
// machinery would be most of the Windows program's size.
std::vector<std::string> Words(const char* list) {
  // Splits on the single space character only: a tab stays inside a word, and a run of spaces
  // gives no empty words, so "-h  -x" yields {"-h", "-x"}.
  std::vector<std::string> words;
  std::string word;
  for (const char* c = list;; ++c) {
    if (*c == ' ' || *c == '\0') {
      if (!word.empty()) words.push_back(std::move(word));
      // The moved-from word is cleared so that the next word starts from a known empty string.
      word.clear();
      if (*c == '\0') break;
    } else {
      word += *c;
    }
  }
  return words;
}

// An empty aliases list gives no words, so it matches nothing; the comparison is exact, case
// included.
bool IsAlias(const std::string& argument, const char* aliases) {
  for (const std::string& word : Words(aliases))
    if (word == argument) return true;
  return false;
}

// The table's line that `argument` spells; null when none does. The
// Windows spelling is typed in any case, as Windows switches are.
const TOptionSpec* Find(const std::string& argument, unsigned platforms) {
  // The first line in table order that is taken on one of `platforms` and matches wins.
  for (const TOptionSpec& option : OptionsTable()) {
    if (!(option.Platforms & platforms)) continue;
    // A line with an empty Windows spelling is skipped here, so an argument can never match it
    // through that spelling.
    if (argument == option.Name || IsAlias(argument, option.Aliases) ||
        (*option.WindowsSpelling && Lower(argument) == Lower(option.WindowsSpelling)))
      return &option;
  }
  return nullptr;
}

}  // namespace

const std::vector<TOptionSpec>& OptionsTable() {
  // Built once, on the first call; its order is the order in which Find searches and the help
  // lists.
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
      {TOptionId::Language, "--language", "", "/language", "TAG", kOnEvery,
       "the language of the texts, a BCP 47 tag (pt-BR); the system's preferred languages otherwise"},
  };
  return table;
}

// What an option's argument is, as the refusal of a missing one says.
const char* ArgumentWanted(TOptionId Id) {
  // Log, the table's only other option with an argument, falls to the default.
  switch (Id) {
    case TOptionId::Proxy:
      return "a proxy URL or none";
    case TOptionId::Language:
      return "a language tag";
    default:
      return "a file name";
  }
}

void ParseArguments(const std::vector<std::string>& Arguments, unsigned Platforms, TOptions& Options) {
  // Keeps only the first fault; later faults are dropped, so the first one is reported.
  auto fault = [&Options](const std::string& reason) {
    if (Options.Error.empty()) Options.Error = reason;
  };
  // Read to the end past an unknown option, so that a log named later still
  // gets the report; the first fault is the one reported.
  for (std::size_t i = 0; i < Arguments.size(); ++i) {
    const std::string& argument = Arguments[i];
    // Every word after "--" goes to the installer, even one that looks like an option, and parsing
    // ends there.
    if (argument == "--") {
      Options.InstallerArguments.assign(Arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, Arguments.end());
      return;
    }
    // A long option may carry its argument after "=", as GNU programs
    // take it: --log=FILE.
    std::string spelling = argument;
    std::optional<std::string> attached;
    // Only a word that starts with "--" is split, at its first "=": "--log=a=b" gives "--log" and
    // "a=b". "/log=x" is looked up whole and is unknown.
    if (const std::size_t equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      spelling = argument.substr(0, equals);
      attached = argument.substr(equals + 1);
    }
    const TOptionSpec* option = Find(spelling, Platforms);
    if (!option) {
      fault("unknown option \"" + argument + "\"");
      continue;
    }
    // A flag such as "--help=1" is refused rather than having its value ignored.
    if (attached && !*option->Argument) {
      fault("the option " + spelling + " takes no argument");
      continue;
    }
    // The option's argument: attached, or the next word.
    std::string value;
    if (*option->Argument) {
      if (attached) {
        value = *attached;
      } else if (i + 1 < Arguments.size() && Arguments[i + 1] != "--") {
        value = Arguments[++i];
      }
      // Both "--log=" and a trailing "--log" end up here; parsing stops at once, so no later
      // option is read.
      if (value.empty()) {
        fault("the option " + spelling + " needs " + ArgumentWanted(option->Id));
        return;
      }
    }
    switch (option->Id) {
      case TOptionId::Unattended:
        Options.Unattended = true;
        break;
      case TOptionId::Log:
        Options.LogPath = value;
        break;
      case TOptionId::Proxy:
        // The proxy is kept only when the check returns empty text; any other text becomes the
        // fault.
        if (const std::string why = CheckProxyOption(value); !why.empty()) {
          fault(why);
        } else {
          Options.Proxy = value;
        }
        break;
      case TOptionId::Help:
        Options.Help = true;
        break;
      case TOptionId::Version:
        Options.Version = true;
        break;
      case TOptionId::Language:
        Options.Language = value;
        break;
    }
  }
}

void ParseCommandLine(const std::string& Line, unsigned Platforms, TOptions& Options) {
  const std::vector<TCommandWord> words = SplitCommandLine(Line, true);
  std::vector<std::string> arguments;
  // Word 0 is the program's name and is skipped.
  for (std::size_t i = 1; i < words.size(); ++i) {
    arguments.push_back(words[i].Text);
    // The installer's part as it is written: quotes and blanks stay.
    if (words[i].Text == "--" && Line.compare(words[i].Begin, words[i].End - words[i].Begin, "--") == 0) {
      std::size_t tail = words[i].End;
      while (tail < Line.size() && (Line[tail] == ' ' || Line[tail] == '\t')) ++tail;
      Options.InstallerArgumentsText = Line.substr(tail);
      // The remaining words are passed on too, so ParseArguments also fills InstallerArguments
      // from them.
      for (std::size_t j = i + 1; j < words.size(); ++j) arguments.push_back(words[j].Text);
      break;
    }
  }
  ParseArguments(arguments, Platforms, Options);
}

const std::vector<TVariableSpec>& VariablesTable() {
  // Feeds only the help; the FTPPX_* values are read in ReadProgramVariables, and the system's own
  // variables are not read in this file.
  static const std::vector<TVariableSpec> table{
      {"FTPPX_TIMEOUT_MS", kOnEvery,
       "the bound of silence of an unattended run, in milliseconds (1 to 2147483647; 60000 without it)"},
      {"FTPPX_TRACE_VIEW", kOnPosix, "1: a run without a window also writes every change of the window (for tests)"},
      {"DISPLAY", kOnPosix, "the display of the window (or WAYLAND_DISPLAY); without either the run is unattended"},
      {"TMPDIR", kOnPosix, "where the private folder ftpPX-<uid> is made (/tmp without it)"},
      {"DESKTOP_STARTUP_ID", kOnPosix, "the launcher's start-up notification, passed to the run in progress"},
      {"TMP, TEMP", kOnWindows, "where the private folder is made, as Windows' GetTempPath reads them"},
  };
  return table;
}

void ReadProgramVariables(const char* (*Get)(const char* Name), TOptions& Options) {
  // A bound that is set but is no number of milliseconds is a mistake of
  // whoever started the run: it is told as a wrong command line is, never
  // silently replaced by the standard bound.
  if (const char* value = Get("FTPPX_TIMEOUT_MS"); value && *value) {
    char* end = nullptr;
    // strtoll reports overflow only by setting errno and never clears it, so errno is reset first.
    errno = 0;
    const long long ms = std::strtoll(value, &end, 10);
    // The whole value must be consumed, must not overflow and must lie in 1 to INT32_MAX. The
    // first character must be a digit, which refuses leading blanks, "+5" and "-5", all of which
    // strtoll accepts. For example, "0" and "2147483648" fail the range, and "60000" passes.
    if (*end == '\0' && errno == 0 && ms > 0 && ms <= std::numeric_limits<std::int32_t>::max() && *value >= '0' &&
        *value <= '9') {
      Options.UnattendedTimeOutMs = static_cast<std::int32_t>(ms);
    } else if (Options.Error.empty()) {
      Options.Error = "FTPPX_TIMEOUT_MS \"" + std::string(value) +
                      "\" is not a number of milliseconds from 1 to 2147483647";
    }
  }
  // Any value other than exactly "1", empty included, turns tracing off; an unset variable leaves
  // the default.
  if (const char* value = Get("FTPPX_TRACE_VIEW")) Options.TraceView = std::string(value) == "1";
}

TOptions ReadOptions(int argc, char** argv) {
  TOptions options;
  // On Windows argv is not used: the raw command line is read, so the text after "--" can be kept
  // verbatim.
  if (kThisPlatform == kOnWindows) {
    ParseCommandLine(px::ProgramCommandLine(), kThisPlatform, options);
  } else {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    ParseArguments(arguments, kThisPlatform, options);
  }
  // A lambda without captures converts to the plain function pointer that Get requires.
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
    // Pads the spellings to column 24, and a longer one gets a single space. For example, "--log,
    // /log FILE" has 16 characters and gets 8 spaces.
    text += "  " + spellings + std::string(spellings.size() < 24 ? 24 - spellings.size() : 1, ' ') + Text(option.Help) + "\n";
  }
  return text;
}

}  // namespace ftpmain

namespace ftpmain {

std::string VariablesHelp(unsigned Platforms) {
  std::string text;
  for (const TVariableSpec& variable : VariablesTable()) {
    if (!(variable.Platforms & Platforms)) continue;
    const std::string name = variable.Name;
    // Uses the same column of 24 as OptionsHelp, so the two tables line up in Usage.
    text += "  " + name + std::string(name.size() < 24 ? 24 - name.size() : 1, ' ') + Text(variable.Help) + "\n";
  }
  return text;
}

std::string Usage(const std::string& Program, unsigned Platforms) {
  // Format puts Program in place of %1; the sections follow in a fixed order: options, the "="
  // note, the installer note, the environment, then the exit codes.
  return Format(Text("Usage: %1 [option]... [-- installer argument...]"), {Program}) + "\n" + OptionsHelp(Platforms) +
         Text("An option's argument may follow it after \"=\" (--log=FILE).") + "\n" +
         Text("Arguments after -- go to the installer, after its quiet arguments in an unattended run.") + "\n" +
         Text("Environment:") + "\n" + VariablesHelp(Platforms) + Text("Exit codes:") + "\n" + ExitCodesHelp(Platforms);
}

}  // namespace ftpmain
