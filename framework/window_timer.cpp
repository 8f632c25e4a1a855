#include "framework/window_timer.h"

#include <exception>
#include <utility>

#include "platform/application.h"
#include "platform/window.h"

namespace px {

namespace {

// Each timer has a window of its own, so the identifier never clashes.
constexpr UINT_PTR kTimerId = 1;

}  // namespace

void WindowTimerCore::SetEnabled(HWND window, bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Update(window);
}

void WindowTimerCore::SetInterval(HWND window, UINT value) {
  if (value == interval_) return;
  interval_ = value;
  Update(window);
}

void WindowTimerCore::SetOnTimer(HWND window, TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  Update(window);
}

void WindowTimerCore::Update(HWND window) {
  KillTimer(window, kTimerId);
  running_ = false;
  if (interval_ == 0 || !enabled_ || !onTimer_) return;
  if (SetTimer(window, kTimerId, interval_) == 0) throw Exception(refusedText_);
  running_ = true;
}

void WindowTimerCore::Stop(HWND window) {
  enabled_ = false;
  Update(window);  // only kills: nothing can be started with Enabled false
}

void WindowTimerCore::Tick(TObject* sender, const std::function<void()>& tick) {
  try {
    try {
      tick();
    } catch (const std::exception& error) {
      Application().HandleException(sender, error);
    } catch (...) {
      Application().HandleException(sender, Exception("Unknown exception in a timer handler"));
    }
  } catch (...) {
    // A report that fails itself must not unwind into the message loop.
  }
}

}  // namespace px
