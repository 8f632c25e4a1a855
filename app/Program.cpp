// The program around its run.
#include "app/Program.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/FTPMain.h"
#include "app/Language.h"
#include "app/Options.h"
#include "app/RunLog.h"
#include "app/RunOutcome.h"
#include "app/Settings.h"
#include "framework/forms_view.h"
#include "platform/application.h"
#include "platform/language.h"
#include "platform/program.h"

namespace ftpmain {

namespace {

// Every road of a run with a log ends here: the outcome as the log's last
// line, and the exit code.
int EndOfRun(TRunLog& log, const TRunOutcome& outcome) {
  log.Line(OutcomeText(outcome));
  return ExitCode(outcome);
}

// A run that ends before its window: the reason (to standard error when
// `tell`, never a box) and the log's lines, and its exit code.
int EndEarly(TRunLog& log, const TRunOutcome& outcome, bool tell, const std::string& more = std::string()) {
  log.Line("failed: " + outcome.Reason);
  if (tell) px::ShowProgramText(px::Application().Title + ": " + outcome.Reason + "\n" + more, true);
  return EndOfRun(log, outcome);
}

// The user's Cancel: the process ends at once, and what was downloaded
// stays. The form goes first: the window and its components go before the
// process does, which closes the FTP component's sockets (without QUIT).
[[noreturn]] void EndAtOnce(int exitCode) {
  TForm1* form = Form1;
  Form1 = nullptr;
  delete form;
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

// The language of what a person reads: the administrator's tag first, then
// the user's preferred languages; English when none has a catalogue. The
// answer is the log's lines about the choice: the help is answered in the
// language before the log is opened.
std::vector<std::string> ChooseTextLanguage(const TOptions& options) {
  std::vector<std::string> lines;
  std::vector<std::string> preferred = px::PreferredLanguages();
  if (!options.Language.empty()) {
    if (!KnownLanguage(options.Language))
      lines.push_back("the language \"" + options.Language + "\" has no catalogue: the user's preferred languages decide");
    preferred.insert(preferred.begin(), options.Language);
  }
  SetLanguage(ChooseLanguage(preferred));
  if (Language() != "en") px::UseLanguageForSystemTexts(Language());
  std::string wanted;
  for (const std::string& tag : preferred) wanted += (wanted.empty() ? "" : ", ") + tag;
  lines.push_back("language: " + Language() + " (preferred: " + (wanted.empty() ? "none" : wanted) + ")");
  return lines;
}

}  // namespace

int RunProgram(int argc, char** argv) {
  px::Application().Initialize(argc, argv);
  TOptions options = ReadOptions(argc, argv);
  const std::string& title = px::Application().Title;

  const std::vector<std::string> languageLines = ChooseTextLanguage(options);
  // The help and the version are answered before the log is opened: they
  // run nothing, and a log named beside them stays untouched.
  if (options.Error.empty() && (options.Help || options.Version)) {
    px::ShowProgramText(options.Help ? Usage(title, kThisPlatform) : title + " " + Settings.Version + "\n", false);
    return 0;
  }

  // The log first, so that whatever follows is in it, a wrong command line
  // included.
  TRunLog log;
  if (!options.LogPath.empty()) {
    std::string reason;
    if (!log.Open(options.LogPath, reason)) {
      px::ShowProgramText(title + ": " + reason + "\n", true);
      return ExitCode({TRunEnd::BadCommandLine, 0, reason});
    }
  }
  log.Line(title + " " + Settings.Version + " started");
  for (const std::string& line : languageLines) log.Line(line);
  if (!options.Error.empty())
    return EndEarly(log, {TRunEnd::BadCommandLine, 0, options.Error}, true, Usage(title, kThisPlatform));

  // Nobody could see a window (SYSTEM, session 0): the run is unattended,
  // as with the switch.
  if (!options.Unattended && px::NobodyInFront()) {
    options.Unattended = true;
    log.Line("nobody can see a window here: the run is unattended");
  }

  // One run of a user at a time, before its private folder is touched. A
  // second run with a window brings the first one's window to the front
  // and ends without a window of its own; either says why on standard
  // error (which a window run started by a double click does not have).
  switch (px::TakeRunLock()) {
    case px::TRunLock::Taken:
      break;
    case px::TRunLock::Held:
      if (!options.Unattended)
        log.Line(px::BringRunToFront() ? "the window of the run in progress is brought to the front"
                                       : "the run in progress shows no window to bring to the front");
      return EndEarly(log, {TRunEnd::AnotherRun, 0, "another run of " + title + " is in progress"}, true);
    case px::TRunLock::Failed:
      // Where the lock lives is the private folder's base: the run finds
      // it unusable too and takes its failure road.
      log.Line("the lock of one run at a time cannot be taken");
      break;
  }

  px::ChooseViews({options.Unattended, options.TraceView, RightToLeft(), Text("OK")});
  TRunOutcome outcome{TRunEnd::Cancelled, 0, {}};
  try {
    Form1 = new TForm1(nullptr, options, &log);
    Form1->OnEndAtOnce = [&log](const TRunOutcome& outcome) { EndAtOnce(EndOfRun(log, outcome)); };
    px::Application().OnSessionEnd = [] {
      if (Form1) Form1->StopTransfer();
    };
    px::Application().Run();
    outcome = Form1->RunOutcome();
  } catch (const std::exception& error) {
    px::Application().HandleException(nullptr, error);
    outcome = {TRunEnd::NotStarted, 0, error.what()};
  }
  px::Application().OnSessionEnd = nullptr;
  delete Form1;
  Form1 = nullptr;
  // Log-off or shutdown ended the run as the user's end does; the log
  // says which.
  if (const std::string& cause = px::Application().SessionEnd; !cause.empty()) {
    log.Line("the session ended (" + cause + "): the run ends as when the user ends it");
    if (outcome.End == TRunEnd::Cancelled) outcome.End = TRunEnd::SessionEnded;
  }
  return EndOfRun(log, outcome);
}

}  // namespace ftpmain
