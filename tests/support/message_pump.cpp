/*
 * Runs the thread's message loop for tests through px::Application. PumpUntil checks `done` in
 * short slices until the hang guard runs out. A hidden control window counts its own marker
 * messages and timer ticks in file-level counters. The positive controls read a target from those
 * counters before acting, then pump until the count reaches it.
 */
#include "tests/support/message_pump.h"

#include <chrono>

#include "platform/application.h"
#include "platform/window.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kHangGuard = std::chrono::milliseconds(kHangGuardMs);
// `done` may change on another thread, which wakes no wait: look again at
// least this often.
constexpr int kSliceMs = 10;

int MillisecondsLeft(Clock::time_point until) {
  // The +1 keeps a remainder below one millisecond from truncating to 0; for example, 0.4 ms left
  // asks for a 1 ms wait.
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count()) + 1;
}

// The control window: counts its markers and timer ticks.
constexpr const char* kControlClass = "TestSupportControlWindow";
constexpr px::UINT kMarker = px::WM_USER + 0x3A5;
constexpr px::UINT_PTR kControlTimer = 1;
int markersSeen = 0;
int ticksSeen = 0;

px::LRESULT ControlProc(px::HWND window, px::UINT message, px::WPARAM wParam, px::LPARAM lParam) {
  if (message == kMarker) {
    ++markersSeen;
    return 0;
  }
  if (message == px::WM_TIMER && wParam == kControlTimer) {
    ++ticksSeen;
    return 0;
  }
  return px::DefWindowProc(window, message, wParam, lParam);
}

// A hidden window of the control class, destroyed with the object.
class ControlWindow {
 public:
  ControlWindow() {
    // The class is registered once per process; later control windows reuse it.
    if (!px::GetClassInfo(kControlClass)) px::RegisterClass({kControlClass, ControlProc, 0});
    handle_ = px::CreateHiddenWindow(kControlClass);
  }
  ~ControlWindow() {
    if (handle_) px::DestroyWindow(handle_);
  }
  ControlWindow(const ControlWindow&) = delete;
  ControlWindow& operator=(const ControlWindow&) = delete;
  px::HWND Handle() const { return handle_; }

 private:
  px::HWND handle_ = nullptr;
};

bool PostMarkerAndWait(px::HWND window) {
  // The counter is never reset, so the target is relative to the count before posting.
  const int awaited = markersSeen + 1;
  if (!px::PostMessage(window, kMarker, 0, 0)) return false;
  return PumpUntil([awaited] { return markersSeen >= awaited; });
}

}  // namespace

void PumpFor(int milliseconds) {
  const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (Clock::now() < until) px::Application().WaitForWork(MillisecondsLeft(until));
}

bool PumpUntil(const std::function<bool()>& done) {
  const auto until = Clock::now() + kHangGuard;
  // WaitUntil gives false after a slice in which `done` did not hold; the guard is checked only
  // between slices.
  while (!px::Application().WaitUntil(done, kSliceMs)) {
    if (Clock::now() >= until) return false;
  }
  return true;
}

bool PumpPostedMessages() {
  ControlWindow control;
  return control.Handle() && PostMarkerAndWait(control.Handle());
}

bool PumpTimerPeriods(unsigned milliseconds, int ticks) {
  ControlWindow control;
  // SetTimer answers 0 when no timer could be started.
  if (!control.Handle() || px::SetTimer(control.Handle(), kControlTimer, milliseconds) == 0) return false;
  const int awaited = ticksSeen + ticks;
  const bool ticked = PumpUntil([awaited] { return ticksSeen >= awaited; });
  // The marker is posted after the timer is killed, so any tick already queued is dispatched
  // before the marker arrives.
  px::KillTimer(control.Handle(), kControlTimer);
  return ticked && PostMarkerAndWait(control.Handle());
}

}  // namespace testsupport
