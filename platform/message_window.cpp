// Message windows: the register-once, create, keep-the-owner steps that every
// component with a hidden window shares. Written over the layer's own window
// calls, so each backend gets it without writing it again.
#include "platform/window.h"

namespace px {

HWND CreateMessageWindow(const WindowClass& windowClass, void* owner, MessageWindowError* error) {
  auto fail = [error](MessageWindowError why) -> HWND {
    if (error) *error = why;
    return nullptr;
  };
  if (error) *error = MessageWindowError::None;
  // Without an extra word the owner could not be found again.
  if (windowClass.windowExtraBytes < static_cast<int>(sizeof(LONG_PTR))) return fail(MessageWindowError::ClassNotRegistered);
  if (!GetClassInfo(windowClass.name) && !RegisterClass(windowClass)) return fail(MessageWindowError::ClassNotRegistered);
  HWND window = CreateHiddenWindow(windowClass.name);
  if (!window) return fail(MessageWindowError::WindowNotCreated);
  if (owner) SetWindowLongPtr(window, 0, reinterpret_cast<LONG_PTR>(owner));
  return window;
}

void DestroyMessageWindow(HWND window) {
  if (!window) return;
  SetWindowLongPtr(window, 0, 0);
  DestroyWindow(window);
}

}  // namespace px
