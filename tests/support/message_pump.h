// Running the thread's message loop from a test.
#pragma once

#include <functional>

namespace testsupport {

// Dispatches messages for about `milliseconds`, sleeping while nothing
// happens.
void PumpFor(int milliseconds);

// Dispatches messages until `done` holds; false when a long hang guard
// passed first (a guard against a hanging test, not a measure of speed).
bool PumpUntil(const std::function<bool()>& done);

}  // namespace testsupport
