// The parts of the application object that every backend shares.
#include "platform/application.h"

#include <chrono>

namespace px {

bool TApplication::WaitUntil(const std::function<bool()>& done, int boundMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMs < 0 ? 0 : boundMs);
  while (!done()) {
    int left = -1;
    if (boundMs >= 0) {
      const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (remaining <= 0) return false;
      left = static_cast<int>(remaining);
    }
    WaitForWork(left);
  }
  return true;
}

}  // namespace px
