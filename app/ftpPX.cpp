// The program ftpPX: fetches the installer of the Paginex viewer over FTP,
// starts it, waits until it ends and removes it. Its one window runs the
// whole job; the exit code is 0 on every road.
//
// The one argument it knows is the unattended switch, "--unattended" or
// "/quiet" as installers on Windows spell it: the run then shows no window
// and writes its texts to standard error, as it does without a display.
// Other arguments are reported and ignored.
#include <cstdio>
#include <exception>
#include <string>

#include "app/FTPMain.h"
#include "framework/forms_view.h"
#include "platform/application.h"

namespace {

bool IsUnattendedSwitch(std::string argument) {
  if (argument == "--unattended") return true;
  // Windows switches are typed in any case.
  for (char& c : argument) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return argument == "/quiet";
}

}  // namespace

int main(int argc, char** argv) {
  px::Application().Initialize(argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (IsUnattendedSwitch(argv[i])) {
      px::UseViewWithoutWindow();
    } else {
      px::WriteStandardError(px::Application().Title + ": ignoring the unknown argument \"" + argv[i] + "\"\n");
    }
  }
  try {
    ftpmain::Form1 = new ftpmain::TForm1(nullptr);
    px::Application().Run();
  } catch (const std::exception& error) {
    px::Application().HandleException(nullptr, error);
  }
  delete ftpmain::Form1;
  ftpmain::Form1 = nullptr;
  return 0;
}
