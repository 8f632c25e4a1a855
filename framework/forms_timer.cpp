/*
 * Gives each TTimer a hidden message window. Its WM_TIMER messages are passed through
 * WindowTimerCore::Tick to OnTimer when a handler is set. Any other message, or a window without
 * its timer, gets the default handling.
 */
#include "framework/forms.h"
#include "platform/window.h"

namespace px {

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
  static const WindowClass timerWindowClass{"TTimerWindowClass", &TTimer::WindowProc, sizeof(LONG_PTR)};
  window_ = CreateComponentWindow(timerWindowClass, this, "timer");
}

TTimer::~TTimer() {
  Destroying();
  // Destroying the window kills its timer and drops a tick still queued.
  DestroyMessageWindow(window_);
}

LRESULT TTimer::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* timer = MessageWindowOwner<TTimer>(window);
  if (!timer || message != WM_TIMER) return DefWindowProc(window, message, wParam, lParam);
  WindowTimerCore::Tick(timer, [timer] {
    if (timer->OnTimer()) timer->OnTimer()(timer);
  });
  return 0;
}

}  // namespace px
