// The exit code of a run, from one table for both platforms.
#include "app/RunOutcome.h"

#include "app/Language.h"
#include "app/Options.h"

namespace ftpmain {

const std::vector<TExitCodeRow>& ExitCodeTable() {
  static const std::vector<TExitCodeRow> table{
      {1602, 130, {TRunEnd::Cancelled, TRunEnd::SessionEnded, TRunEnd::ConsentDeclined},
       "the user ended the run (Cancel, the close box, a declined consent prompt, log-off or shutdown)"},
      {1603, 69, {TRunEnd::EveryHostFailed, TRunEnd::FileRefused, TRunEnd::NoPrivateFolder, TRunEnd::NotStarted},
       "nothing could be installed (every host failed, the file was refused, no private folder, the installer could "
       "not be started or ended with 259)"},
      {1618, 75, {TRunEnd::AnotherRun}, "another run of ftpPX is in progress"},
      {1639, 64, {TRunEnd::BadCommandLine}, "the command line is wrong (or the log file cannot be opened)"},
  };
  return table;
}

namespace {

int TableCode(TRunEnd end, unsigned platforms) {
  for (const TExitCodeRow& row : ExitCodeTable())
    for (TRunEnd rowEnd : row.Ends)
      if (rowEnd == end) return platforms == kOnWindows ? row.Windows : row.Posix;
  // Running: left before its end, which only the user does.
  return TableCode(TRunEnd::Cancelled, platforms);
}

}  // namespace

int ExitCode(const TRunOutcome& Outcome, unsigned Platforms) {
  if (Outcome.End == TRunEnd::Installed) {
    if (Outcome.InstallerExitCode == kStillActiveCode) return TableCode(TRunEnd::NotStarted, Platforms);
    return static_cast<int>(Outcome.InstallerExitCode);
  }
  return TableCode(Outcome.End, Platforms);
}

int ExitCode(const TRunOutcome& Outcome) { return ExitCode(Outcome, kThisPlatform); }

std::string OutcomeText(const TRunOutcome& Outcome) {
  static const char* const kNames[] = {"not ended",         "installed",       "cancelled",
                                       "session ended",     "every host failed", "file refused",
                                       "no private folder", "consent declined", "installer not started",
                                       "another run",       "bad command line"};
  std::string text = std::string("outcome: ") + kNames[static_cast<int>(Outcome.End)];
  if (Outcome.End == TRunEnd::Installed) text += " (the installer's exit code " + std::to_string(Outcome.InstallerExitCode) + ")";
  return text + ", exit code " + std::to_string(ExitCode(Outcome));
}

std::string ExitCodesHelp(unsigned Platforms) {
  std::string text =
      std::string("  ") + Text("the installer's own exit code when it ran (0: installed; 3010, 1641: restart needed)") + "\n";
  for (const TExitCodeRow& row : ExitCodeTable()) {
    const std::string code = std::to_string(Platforms == kOnWindows ? row.Windows : row.Posix);
    text += "  " + code + std::string(code.size() < 6 ? 6 - code.size() : 1, ' ') + Text(row.Meaning) + "\n";
  }
  return text;
}

}  // namespace ftpmain
