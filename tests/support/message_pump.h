// Running the thread's message loop from a test.
#pragma once

#include <functional>

#include "tests/support/hang_guard.h"

namespace testsupport {

// Dispatches messages for about `milliseconds`, sleeping while nothing
// happens. Lets time pass where a case needs it to (a period that must run
// out); never a way to wait for something to happen.
void PumpFor(int milliseconds);

// The one bounded wait of the tests: dispatches messages until `done` holds;
// false when a long hang guard passed first (a guard against a hanging test,
// not a measure of speed). `done` may also change on another thread.
bool PumpUntil(const std::function<bool()>& done);

// Positive controls for "nothing happened". Both dispatch on a hidden window
// of their own, whose messages no test records, and are bounded like
// PumpUntil (false when the guard passed).
//
// Posts a marker and dispatches until it arrives: whatever was posted to the
// queue before the call has been dispatched by then.
bool PumpPostedMessages();
// Runs a window timer of `milliseconds` until it has ticked `ticks` times,
// then posts a marker and waits for it: a timer of that period or a shorter
// one that ran when the call began would have ticked by then, and what it
// posted been dispatched.
bool PumpTimerPeriods(unsigned milliseconds, int ticks = 2);

}  // namespace testsupport
