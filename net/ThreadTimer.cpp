#include <exception>
#include <utility>

#include "net/Lhold.h"
#include "platform/application.h"

namespace lhold {

namespace {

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
  FCore.Stop(FWindowHandle);
  px::DestroyMessageWindow(FWindowHandle);
}

void TThreadTimer::SetEnabled(bool value) { FCore.SetEnabled(FWindowHandle, value); }

void TThreadTimer::SetInterval(std::uint32_t value) { FCore.SetInterval(FWindowHandle, value); }

void TThreadTimer::SetOnTimer(TNotifyEvent handler) { FCore.SetOnTimer(FWindowHandle, std::move(handler)); }

void TThreadTimer::UpdateTimer() { FCore.Update(FWindowHandle); }

void TThreadTimer::Timer() {
  if (FCore.OnTimer()) FCore.OnTimer()(this);
}

px::LRESULT TThreadTimer::WndProc(px::UINT message, px::WPARAM wParam, px::LPARAM lParam) {
  if (message != px::WM_TIMER) return px::DefWindowProc(FWindowHandle, message, wParam, lParam);
  // What the handler raises goes to the application's handler and no
  // further; the timer keeps running.
  px::WindowTimerCore::Tick(this, [this] { Timer(); });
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
