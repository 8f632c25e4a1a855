// How a run of ftpPX ended, and the exit code that follows from it.
#pragma once

#include <cstdint>
#include <string>

namespace ftpmain {

// Each way a run can end. A new kind of end is one more value here and its
// row in the table of ends (app/RunOutcome.cpp); the build fails without
// the row.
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
  Count             // not an end: how many there are
};

struct TRunOutcome {
  TRunEnd End = TRunEnd::Running;
  // The installer's exit code (Installed only).
  std::uint32_t InstallerExitCode = 0;
  // Why the run ended so, as the reason line says it; empty when it ended
  // as it should.
  std::string Reason;
};

// An installer's exit code that is not passed on as it is: 259, the
// number of STILL_ACTIVE, would make a tool that reads it take ftpPX for
// still running.
constexpr std::uint32_t kStillActiveCode = 259;

// The process's exit code for a run that ended so, on `Platforms`
// (kOnPosix or kOnWindows of app/Platforms.h; this build's by default):
// the installer's own code when it ran (but 259), else its end's.
int ExitCode(const TRunOutcome& Outcome, unsigned Platforms);
int ExitCode(const TRunOutcome& Outcome);

// The outcome as the log's last line says it: how the run ended and its
// exit code.
std::string OutcomeText(const TRunOutcome& Outcome);

// The exit codes as the help shows them: the ends grouped by their code.
std::string ExitCodesHelp(unsigned Platforms);

}  // namespace ftpmain
