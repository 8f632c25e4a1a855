// The program ftpPX: fetches the installer of the Paginex viewer over FTP,
// starts it, waits until it ends and removes it. Its one window is the view
// of the run (app/DownloadRun.h); the exit code comes from the run's
// outcome.
//
// The options are those of the table in app/Options.cpp: the unattended
// switch ("--unattended", or "/quiet" as installers on Windows spell it)
// runs without a window and writes the texts to standard error, as a run
// without a display does; "--help" shows the table. Other arguments are
// reported and ignored.
#include <cstdio>
#include <exception>
#include <string>

#include "app/FTPMain.h"
#include "app/Options.h"
#include "framework/forms_view.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  px::Application().Initialize(argc, argv);
  const ftpmain::TOptions options = ftpmain::ReadOptions(argc, argv);
  if (options.Help) {
    std::fputs(("Usage: " + px::Application().Title + " [option]\n" + ftpmain::OptionsHelp(ftpmain::kThisPlatform)).c_str(),
               stdout);
    return 0;
  }
  for (const std::string& argument : options.Unknown)
    std::fprintf(stderr, "%s: ignoring the unknown argument \"%s\"\n", px::Application().Title.c_str(),
                 argument.c_str());
  px::ChooseViews({options.Unattended, options.TraceView});
  int exitCode = 0;
  try {
    ftpmain::Form1 = new ftpmain::TForm1(nullptr, options);
    px::Application().Run();
    exitCode = ftpmain::ExitCode(ftpmain::Form1->RunOutcome());
  } catch (const std::exception& error) {
    px::Application().HandleException(nullptr, error);
  }
  delete ftpmain::Form1;
  ftpmain::Form1 = nullptr;
  return exitCode;
}
