// The program ftpPX: fetches the installer of the Paginex viewer over FTP,
// starts it, waits until it ends and removes it. Its one window runs the
// whole job; the exit code is 0 on every road.
#include <exception>

#include "app/FTPMain.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  px::Application().Initialize(argc, argv);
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
