// How a run of ftpPX ended, and the exit code that follows from it.
#pragma once

#include <cstdint>
#include <string>

namespace ftpmain {

// Each way a run can end. A new kind of end (another run in progress, a
// wrong command line, the session ending) is one more value here and one
// more line in ExitCode.
enum class TRunEnd {
  Running,          // not ended yet
  Installed,        // the installer ran and ended; its exit code is kept
  Cancelled,        // the user ended the run (Cancel, the close box)
  EveryHostFailed,  // no host gave the installer
  FileRefused,      // the last host's file was not accepted
  NoPrivateFolder,  // no private temporary folder could be had
  ConsentDeclined,  // the start needed rights that the user refused
  NotStarted,       // the accepted installer could not be started
};

struct TRunOutcome {
  TRunEnd End = TRunEnd::Running;
  // The installer's exit code (Installed only).
  std::uint32_t InstallerExitCode = 0;
  // Why the run ended so, as the reason line says it; empty when it ended
  // as it should.
  std::string Reason;
};

// The process's exit code for a run that ended so: 0 on every road.
int ExitCode(const TRunOutcome& Outcome);

}  // namespace ftpmain
