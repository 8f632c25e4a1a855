// The exit code of a run.
#include "app/RunOutcome.h"

namespace ftpmain {

// The program ends with 0 on every road, success and failure alike.
int ExitCode(const TRunOutcome&) { return 0; }

}  // namespace ftpmain
