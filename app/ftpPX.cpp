// The program ftpPX: fetches the installer of the Paginex viewer over FTP,
// starts it, waits until it ends and removes it. Its one window is the view
// of the run (app/DownloadRun.h); app/Program.cpp reads the command line
// (the options table of app/Options.cpp), keeps the log and the lock of
// one run at a time, and gives the exit code from the run's outcome.
#include "app/Program.h"

int main(int argc, char** argv) { return ftpmain::RunProgram(argc, argv); }
