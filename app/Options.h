// What a run is told from outside: the command line, read through one table
// of options, and the program's own FTPPX_* variables, read in one place.
// The result is one value handed to whoever needs it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ftpmain {

// Without anyone to press Cancel, every wait of the FTP component ends
// after this much silence.
constexpr std::int32_t kDefaultUnattendedTimeOutMs = 60000;

// Where an option is taken.
enum TOptionPlatforms : unsigned { kOnPosix = 1, kOnWindows = 2, kOnEvery = kOnPosix | kOnWindows };
// The platform this build is for (FTPPX_FOR_WINDOWS comes from
// cmake/program.cmake).
constexpr unsigned kThisPlatform = FTPPX_FOR_WINDOWS ? kOnWindows : kOnPosix;

enum class TOptionId { Unattended, Help };

// One line of the options table.
struct TOptionSpec {
  TOptionId Id;
  const char* Name;             // "--unattended"
  const char* Aliases;          // further spellings, separated by blanks ("" none)
  const char* WindowsSpelling;  // "/quiet": typed in any case
  const char* Argument;         // the argument's name ("" none)
  unsigned Platforms;           // TOptionPlatforms
  const char* Help;
};

// The options table: every option the program takes.
const std::vector<TOptionSpec>& OptionsTable();

struct TOptions {
  // --unattended, /quiet: no window, even on a display.
  bool Unattended = false;
  // --help, -h, /?: the table is shown and nothing is run.
  bool Help = false;
  // Arguments that are no option of this platform, in their order.
  std::vector<std::string> Unknown;
  // FTPPX_TIMEOUT_MS (milliseconds, above 0): the bound of silence of an
  // unattended run; the tests shorten it.
  std::int32_t UnattendedTimeOutMs = kDefaultUnattendedTimeOutMs;
  // FTPPX_TRACE_VIEW=1: the view without a window writes every change of a
  // form (the tests read it).
  bool TraceView = false;
};

// The command line's arguments (without the program's name) read through
// the table for `platforms` (kOnPosix or kOnWindows).
void ParseArguments(const std::vector<std::string>& Arguments, unsigned Platforms, TOptions& Options);
// The program's own FTPPX_* variables, from `Get` (getenv, or a test's).
void ReadProgramVariables(const char* (*Get)(const char* Name), TOptions& Options);
// The command line and the environment of this process.
TOptions ReadOptions(int argc, char** argv);

// The table as the help shows it, one option a line.
std::string OptionsHelp(unsigned Platforms);

}  // namespace ftpmain
