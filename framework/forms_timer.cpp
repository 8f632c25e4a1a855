#include <exception>

#include "platform/application.h"
#include "framework/forms.h"
#include "platform/window.h"

namespace px {

namespace {

constexpr UINT_PTR kTimerId = 1;

}  // namespace

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
  static const WindowClass timerWindowClass{"TTimerWindowClass", &TTimer::WindowProc, sizeof(LONG_PTR)};
  window_ = CreateComponentWindow(timerWindowClass, this, "timer");
}

TTimer::~TTimer() {
  Destroying();
  // Destroying the window kills its timer and drops a tick still queued.
  DestroyMessageWindow(window_);
}

void TTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  UpdateTimer();
}

void TTimer::SetInterval(UINT value) {
  if (value == interval_) return;
  interval_ = value;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  UpdateTimer();
}

// A system timer runs only while the timer is enabled, has an interval and
// has a handler to call.
void TTimer::UpdateTimer() {
  if (running_) KillTimer(window_, kTimerId);
  running_ = false;
  if (!enabled_ || interval_ == 0 || !onTimer_) return;
  if (SetTimer(window_, kTimerId, interval_) == 0) throw Exception("Not enough timers available");
  running_ = true;
}

LRESULT TTimer::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* timer = MessageWindowOwner<TTimer>(window);
  if (!timer || message != WM_TIMER) return DefWindowProc(window, message, wParam, lParam);
  if (timer->onTimer_) {
    try {
      timer->onTimer_(timer);
    } catch (const std::exception& error) {
      Application().HandleException(timer, error);
    }
  }
  return 0;
}

}  // namespace px
