// How a run of ftpPX ended, and the exit code that follows from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ftpmain {

// Each way a run can end. A new kind of end is one more value here and its
// place in the exit-code table (ExitCodeTable).
enum class TRunEnd {
  Running,          // not ended yet
  Installed,        // the installer ran and ended; its exit code is kept
  Cancelled,        // the user ended the run (Cancel, the close box)
  SessionEnded,     // the user's session ended (log-off, shutdown)
  EveryHostFailed,  // no host gave the installer
  FileRefused,      // the last host's file was not accepted
  NoPrivateFolder,  // no private temporary folder could be had
  ConsentDeclined,  // the start needed rights that the user refused
  NotStarted,       // the accepted installer could not be started
  AnotherRun,       // another run of the same user is in progress
  BadCommandLine,   // an unknown option, an option without its argument, a log that cannot be opened
};

struct TRunOutcome {
  TRunEnd End = TRunEnd::Running;
  // The installer's exit code (Installed only).
  std::uint32_t InstallerExitCode = 0;
  // Why the run ended so, as the reason line says it; empty when it ended
  // as it should.
  std::string Reason;
};

// One line of the exit-code table: the code on Windows (the Windows
// Installer's numbers that deployment tools know) and on POSIX (sysexits.h
// where one fits), for the kinds of end that take it.
struct TExitCodeRow {
  int Windows;
  int Posix;
  std::vector<TRunEnd> Ends;
  const char* Meaning;       // as the Windows help says it
  const char* PosixMeaning;  // as the POSIX help says it: no consent prompt, no 259
};

// The exit codes of the runs where no installer ran (or where its own
// code cannot be passed on).
const std::vector<TExitCodeRow>& ExitCodeTable();

// An installer's exit code that is not passed on as it is: 259, the
// number of STILL_ACTIVE, would make a tool that reads it take ftpPX for
// still running.
constexpr std::uint32_t kStillActiveCode = 259;

// The process's exit code for a run that ended so, on `Platforms`
// (kOnPosix or kOnWindows of app/Options.h; this build's by default): the
// installer's own code when it ran (but 259), else the table's.
int ExitCode(const TRunOutcome& Outcome, unsigned Platforms);
int ExitCode(const TRunOutcome& Outcome);

// The outcome as the log's last line says it: how the run ended and its
// exit code.
std::string OutcomeText(const TRunOutcome& Outcome);

// The table as the help shows it, one code a line.
std::string ExitCodesHelp(unsigned Platforms);

}  // namespace ftpmain
