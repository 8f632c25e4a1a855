#include "tests/support/message_pump.h"

#include <chrono>

#include "platform/application.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kHangGuard = std::chrono::seconds(30);

int MillisecondsLeft(Clock::time_point until) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count()) + 1;
}

}  // namespace

void PumpFor(int milliseconds) {
  const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (Clock::now() < until) px::Application().WaitForWork(MillisecondsLeft(until));
}

bool PumpUntil(const std::function<bool()>& done) {
  const auto until = Clock::now() + kHangGuard;
  while (!done()) {
    if (Clock::now() >= until) return false;
    // A short bound: `done` may also change on another thread.
    px::Application().WaitForWork(10);
  }
  return true;
}

}  // namespace testsupport
