#include <exception>
#include <utility>

#include "net/Lhold.h"
#include "platform/application.h"

namespace lhold {

namespace {

// The timer's system timer always has this identifier on its own window.
constexpr px::UINT_PTR kTimerId = 1;

const px::WindowClass kTimerWindowClass{"TmrWindowClass", TimerWindowProc, sizeof(px::LONG_PTR)};

}  // namespace

TThreadTimer::TThreadTimer(TComponent* owner) : TComponent(owner) {
  // Enabled and Interval keep their initial values without an update: a new
  // timer has no system timer until a setter is used.
  FWindowHandle = AllocateTimerWindow(this);
  if (!FWindowHandle) throw px::Exception("No Timer");
}

TThreadTimer::~TThreadTimer() {
  Destroying();
  FEnabled = false;
  UpdateTimer();  // only kills: nothing can be started with Enabled false
  px::DestroyMessageWindow(FWindowHandle);
}

void TThreadTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  UpdateTimer();
}

void TThreadTimer::SetInterval(std::uint32_t value) {
  if (value == FInterval) return;
  FInterval = value;
  UpdateTimer();
}

void TThreadTimer::SetOnTimer(TNotifyEvent handler) {
  FOnTimer = std::move(handler);
  UpdateTimer();
}

void TThreadTimer::UpdateTimer() {
  px::KillTimer(FWindowHandle, kTimerId);
  if (FInterval != 0 && FEnabled && FOnTimer) {
    if (px::SetTimer(FWindowHandle, kTimerId, FInterval) == 0) throw px::Exception("No Timer");
  }
}

void TThreadTimer::Timer() {
  if (FOnTimer) FOnTimer(this);
}

px::LRESULT TThreadTimer::WndProc(px::UINT message, px::WPARAM wParam, px::LPARAM lParam) {
  if (message != px::WM_TIMER) return px::DefWindowProc(FWindowHandle, message, wParam, lParam);
  // What the handler raises goes to the application's handler and no
  // further; the timer keeps running.
  try {
    try {
      Timer();
    } catch (const std::exception& error) {
      px::Application().HandleException(this, error);
    } catch (...) {
      px::Application().HandleException(this, px::Exception("Unknown exception in a timer handler"));
    }
  } catch (...) {
    // A report that fails itself must not unwind into the message loop.
  }
  return 0;
}

px::LRESULT TimerWindowProc(px::HWND window, px::UINT message, px::WPARAM wParam, px::LPARAM lParam) {
  auto* timer = px::MessageWindowOwner<TThreadTimer>(window);
  // The window's first messages come before the timer is stored.
  if (!timer) return px::DefWindowProc(window, message, wParam, lParam);
  if (message == px::WM_ACTIVATEAPP) return 0;
  return timer->WndProc(message, wParam, lParam);
}

px::HWND AllocateTimerWindow(TThreadTimer* timer) { return px::CreateMessageWindow(kTimerWindowClass, timer); }

}  // namespace lhold
