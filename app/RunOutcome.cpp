// The kinds of end of a run, in one table for both platforms: each one's
// name, exit codes and meaning.
#include "app/RunOutcome.h"

#include <cstddef>
#include <iterator>

#include "app/Language.h"
#include "app/Platforms.h"

namespace ftpmain {

namespace {

// A code that the table does not give: the installer's own (Installed), or
// none at all (Running, which is no end).
constexpr int kNoCode = -1;

// One kind of end: the code on Windows (the Windows Installer's numbers
// that deployment tools know) and on POSIX (sysexits.h where one fits).
struct TRunEndRow {
  TRunEnd End;
  const char* Name;  // in the log's outcome line
  int Windows;
  int Posix;
  const char* Meaning;  // in the help; null: not shown
  // In the POSIX help where it says otherwise (no consent prompt, no 259,
  // signals); null: as Meaning, "": not shown there.
  const char* PosixMeaning = nullptr;
};

constexpr TRunEndRow kRunEnds[] = {
    {TRunEnd::Running, "not ended", kNoCode, kNoCode, nullptr},
    {TRunEnd::Installed, "installed", kNoCode, kNoCode,
     "the installer's own exit code when it ran (0: installed; 3010, 1641: restart needed)",
     "the installer's own exit status when it ran (0: installed; 128+N: signal N ended it)"},
    {TRunEnd::Cancelled, "cancelled", 1602, 130, "the user ended the run (Cancel, the close box)",
     "the user ended the run (Cancel, the close box, Ctrl+C)"},
    {TRunEnd::SessionEnded, "session ended", 1602, 130, "the user's session ended (log-off, shutdown)",
     "the user's session ended (log-off, shutdown: SIGHUP, SIGTERM)"},
    {TRunEnd::EveryHostFailed, "every host failed", 1603, 69, "every host failed"},
    {TRunEnd::FileRefused, "file refused", 1603, 69, "the last host's file was refused"},
    {TRunEnd::NoPrivateFolder, "no private folder", 1603, 69, "no private temporary folder could be had"},
    {TRunEnd::ConsentDeclined, "consent declined", 1602, 130, "the user declined the consent prompt", ""},
    {TRunEnd::NotStarted, "installer not started", 1603, 69,
     "the installer could not be started, or it ended with 259", "the installer could not be started"},
    {TRunEnd::AnotherRun, "another run", 1618, 75, "another run of ftpPX is in progress"},
    {TRunEnd::BadCommandLine, "bad command line", 1639, 64,
     "the command line is wrong (or the log file cannot be opened)"},
};

constexpr bool EveryEndHasItsRow() {
  if (std::size(kRunEnds) != static_cast<std::size_t>(TRunEnd::Count)) return false;
  for (std::size_t i = 0; i < std::size(kRunEnds); ++i)
    if (static_cast<std::size_t>(kRunEnds[i].End) != i) return false;
  return true;
}
static_assert(EveryEndHasItsRow(), "every kind of end (TRunEnd) has its row in kRunEnds, in the order of the enum");

const TRunEndRow& RowOf(TRunEnd end) { return kRunEnds[static_cast<std::size_t>(end)]; }

int CodeOf(const TRunEndRow& row, unsigned platforms) { return platforms == kOnWindows ? row.Windows : row.Posix; }

const char* MeaningOf(const TRunEndRow& row, unsigned platforms) {
  if (platforms == kOnWindows || !row.PosixMeaning) return row.Meaning;
  return *row.PosixMeaning ? row.PosixMeaning : nullptr;
}

}  // namespace

int ExitCode(const TRunOutcome& Outcome, unsigned Platforms) {
  switch (Outcome.End) {
    case TRunEnd::Installed:
      if (Outcome.InstallerExitCode == kStillActiveCode) return CodeOf(RowOf(TRunEnd::NotStarted), Platforms);
      return static_cast<int>(Outcome.InstallerExitCode);
    case TRunEnd::Running:
    case TRunEnd::Count:
      // Left before its end, which only the user does.
      return CodeOf(RowOf(TRunEnd::Cancelled), Platforms);
    default:
      return CodeOf(RowOf(Outcome.End), Platforms);
  }
}

int ExitCode(const TRunOutcome& Outcome) { return ExitCode(Outcome, kThisPlatform); }

std::string OutcomeText(const TRunOutcome& Outcome) {
  const TRunEnd end = Outcome.End == TRunEnd::Count ? TRunEnd::Running : Outcome.End;
  std::string text = std::string("outcome: ") + RowOf(end).Name;
  if (end == TRunEnd::Installed)
    text += " (the installer's exit code " + std::to_string(Outcome.InstallerExitCode) + ")";
  return text + ", exit code " + std::to_string(ExitCode(Outcome));
}

std::string ExitCodesHelp(unsigned Platforms) {
  constexpr std::size_t kColumn = 6;
  std::string text;
  // The ends without a code of the table first, then each code once, with
  // the ends that give it below one another, in the table's order.
  for (const TRunEndRow& row : kRunEnds)
    if (MeaningOf(row, Platforms) && CodeOf(row, Platforms) == kNoCode)
      text += std::string("  ") + Text(MeaningOf(row, Platforms)) + "\n";
  for (std::size_t i = 0; i < std::size(kRunEnds); ++i) {
    const int code = CodeOf(kRunEnds[i], Platforms);
    bool shownBefore = false;
    for (std::size_t j = 0; j < i; ++j) shownBefore = shownBefore || CodeOf(kRunEnds[j], Platforms) == code;
    if (code == kNoCode || shownBefore) continue;
    std::string label = std::to_string(code);
    for (std::size_t j = i; j < std::size(kRunEnds); ++j) {
      const char* meaning = MeaningOf(kRunEnds[j], Platforms);
      if (CodeOf(kRunEnds[j], Platforms) != code || !meaning) continue;
      text += "  " + label + std::string(label.size() < kColumn ? kColumn - label.size() : 1, ' ') + Text(meaning) + "\n";
      label.clear();
    }
  }
  return text;
}

}  // namespace ftpmain
