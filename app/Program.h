// The program ftpPX around its run: the command line, the help and the
// version, the log, the lock of one run at a time, the choice of the view,
// the window and its run, and the exit code from the run's outcome.
#pragma once

namespace ftpmain {

// The whole program; its exit code.
int RunProgram(int argc, char** argv);

}  // namespace ftpmain
