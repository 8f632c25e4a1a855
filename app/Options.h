// What a run is told from outside: the command line, read through one table
// of options, and the program's own FTPPX_* variables, read in one place.
// The result is one value handed to whoever needs it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/Platforms.h"

namespace ftpmain {

// Without anyone to press Cancel, every wait of the FTP component ends
// after this much silence.
constexpr std::int32_t kDefaultUnattendedTimeOutMs = 60000;

enum class TOptionId { Unattended, Log, Proxy, Help, Version, Language };

// One line of the options table.
struct TOptionSpec {
  TOptionId Id;
  const char* Name;             // "--unattended"
  const char* Aliases;          // further spellings, separated by blanks ("" none)
  const char* WindowsSpelling;  // "/quiet": typed in any case, on every platform
  const char* Argument;         // the argument's name ("" none)
  unsigned Platforms;           // where it is taken (TOptionPlatforms)
  const char* Help;
};

// The options table: every option the program takes.
const std::vector<TOptionSpec>& OptionsTable();

struct TOptions {
  // --unattended, /quiet: no window, even on a display.
  bool Unattended = false;
  // --log FILE, /log FILE: the log is appended to FILE (empty: no log).
  std::string LogPath;
  // --proxy URL, /proxy URL: the proxy every connection goes through
  // ("none": direct, whatever the environment or the system says). Never
  // with a password: the command line is readable by other users.
  std::string Proxy;
  // --help, -h, /?: the options and exit codes are shown and nothing is run.
  bool Help = false;
  // --version, /version: the version is shown and nothing is run.
  bool Version = false;
  // --language TAG, /language TAG: the language of the texts, a BCP 47 tag
  // (empty: the user's preferred languages).
  std::string Language;
  // Why the command line is wrong (an unknown option, an option without
  // its argument, a malformed FTPPX_TIMEOUT_MS); empty when it is right.
  // Nothing is run then.
  std::string Error;
  // The arguments after "--", passed on to the installer after its quiet
  // arguments: as words (POSIX), and as the command line's own text after
  // "--", verbatim (Windows, where installers read their raw command line).
  std::vector<std::string> InstallerArguments;
  std::string InstallerArgumentsText;
  // FTPPX_TIMEOUT_MS (milliseconds, above 0): the bound of silence of an
  // unattended run; the tests shorten it. Any other value set is an Error.
  std::int32_t UnattendedTimeOutMs = kDefaultUnattendedTimeOutMs;
  // FTPPX_TRACE_VIEW=1: the view without a window writes every change of a
  // form (the tests read it).
  bool TraceView = false;
};

// The command line's arguments (without the program's name) read through
// the table for `Platforms` (kOnPosix or kOnWindows); those after "--" are
// the installer's.
void ParseArguments(const std::vector<std::string>& Arguments, unsigned Platforms, TOptions& Options);
// The same from a whole command line as Windows gives it (the program's
// name first), the text after "--" kept as it is written.
void ParseCommandLine(const std::string& Line, unsigned Platforms, TOptions& Options);
// The program's own FTPPX_* variables, from `Get` (getenv, or a test's).
void ReadProgramVariables(const char* (*Get)(const char* Name), TOptions& Options);
// The command line and the environment of this process: on Windows the
// command line's UTF-16 text (px::ProgramCommandLine), elsewhere argv.
TOptions ReadOptions(int argc, char** argv);

// One environment variable that the program reads, as the help names it.
struct TVariableSpec {
  const char* Name;
  unsigned Platforms;  // TOptionPlatforms
  const char* Help;
};
// Every variable the program reads (its own FTPPX_* ones, and those of the
// system it takes), for the help.
const std::vector<TVariableSpec>& VariablesTable();

// The table as the help shows it, one option a line.
std::string OptionsHelp(unsigned Platforms);
// The variables as the help shows them, one a line.
std::string VariablesHelp(unsigned Platforms);
// The usage: how the program is called, its options, its environment and
// its exit codes.
std::string Usage(const std::string& Program, unsigned Platforms);

}  // namespace ftpmain
