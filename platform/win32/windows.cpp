// Window classes, hidden windows, posted and sent messages and window timers
// on the system's own windows. A layer class is a system class whose class
// extra word holds the layer's window procedure; its windows are
// message-only windows. Only WM_TIMER and messages from WM_USER up reach the
// layer's procedure: the system's own messages (creation, destruction, ...)
// get the system's default processing, so a window starts quiet as the layer
// promises. The system gives the rest of the promises itself: messages
// posted to a destroyed window are not dispatched, its timers die with it,
// WM_TIMER is made only when no posted message waits, and missed periods
// coalesce.
#include "platform/win32/internal.h"

#include "platform/backend.h"
#include "platform/test_seams.h"

namespace px {

namespace {

WNDPROC LayerProcedure(::HWND window) {
  return reinterpret_cast<WNDPROC>(::GetClassLongPtrW(window, 0));
}

bool ForLayer(UINT message) { return message == WM_TIMER || message >= WM_USER; }

LRESULT CALLBACK LayerWindowProc(::HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (ForLayer(message)) {
    if (LayerProcedure(window)) {
      win32::Deliver(win32::Layer(window), message, wParam, lParam);
      return 0;
    }
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

namespace win32 {

bool IsLayerWindow(::HWND window) {
  return window && ::IsWindow(window) &&
         reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(window, GWLP_WNDPROC)) == reinterpret_cast<WNDPROC>(LayerWindowProc);
}

::HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

void Deliver(px::HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  NoteWorkDone();
  ::HWND native = Native(window);
  if (!IsLayerWindow(native)) return;
  backend::CallWindowProcedure(LayerProcedure(native), window, message, wParam, lParam);
}

}  // namespace win32

bool GetClassInfo(const char* className) {
  if (!className) return false;
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  return ::GetClassInfoExW(win32::Instance(), win32::Wide(className).c_str(), &info) != 0;
}

bool RegisterClass(const WindowClass& windowClass) {
  if (!windowClass.name || !windowClass.procedure || windowClass.windowExtraBytes < 0) return false;
  const std::wstring name = win32::Wide(windowClass.name);
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  info.lpfnWndProc = LayerWindowProc;
  info.cbClsExtra = sizeof(LONG_PTR);
  info.cbWndExtra = windowClass.windowExtraBytes;
  info.hInstance = win32::Instance();
  info.lpszClassName = name.c_str();
  if (!::RegisterClassExW(&info)) return false;
  // The class word is written through a window of the class.
  ::HWND first = ::CreateWindowExW(0, name.c_str(), L"", 0, 0, 0, 0, 0, ::kMessageParent, nullptr, win32::Instance(), nullptr);
  if (!first) {
    ::UnregisterClassW(name.c_str(), win32::Instance());
    return false;
  }
  ::SetClassLongPtrW(first, 0, reinterpret_cast<LONG_PTR>(windowClass.procedure));
  ::DestroyWindow(first);
  return true;
}

HWND CreateHiddenWindow(const char* className) {
  if (!className || !GetClassInfo(className)) return nullptr;
  ::HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, win32::Wide(className).c_str(), L"", WS_POPUP, 0, 0, 0, 0,
                                    ::kMessageParent, nullptr, win32::Instance(), nullptr);
  if (window && !win32::IsLayerWindow(window)) {
    ::DestroyWindow(window);
    return nullptr;
  }
  return win32::Layer(window);
}

bool DestroyWindow(HWND window) {
  ::HWND native = win32::Native(window);
  if (!win32::IsLayerWindow(native)) return false;
  return ::DestroyWindow(native) != 0;
}

bool IsWindow(HWND window) { return win32::IsLayerWindow(win32::Native(window)); }

LONG_PTR GetWindowLongPtr(HWND window, int index) {
  ::HWND native = win32::Native(window);
  if (!win32::IsLayerWindow(native) || index != 0) return 0;
  if (::GetClassLongPtrW(native, GCL_CBWNDEXTRA) < static_cast<LONG_PTR>(sizeof(LONG_PTR))) return 0;
  return ::GetWindowLongPtrW(native, 0);
}

LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
  ::HWND native = win32::Native(window);
  if (!win32::IsLayerWindow(native) || index != 0) return 0;
  if (::GetClassLongPtrW(native, GCL_CBWNDEXTRA) < static_cast<LONG_PTR>(sizeof(LONG_PTR))) return 0;
  return ::SetWindowLongPtrW(native, 0, value);
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null window would make it a thread message.
  ::HWND native = win32::Native(window);
  if (!win32::IsLayerWindow(native)) return false;
  return ::PostMessageW(native, message, wParam, lParam) != 0;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ::HWND native = win32::Native(window);
  if (!win32::IsLayerWindow(native)) return 0;
  // Called directly, as the system's SendMessage would on this thread; an
  // exception reaches the sender.
  return LayerProcedure(native)(window, message, wParam, lParam);
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds) {
  ::HWND native = win32::Native(window);
  if constexpr (kTestSeams)
    if (refuseTimersSeam) return 0;
  if (!win32::IsLayerWindow(native)) return 0;
  if (!::SetTimer(native, id, milliseconds, nullptr)) return 0;
  return id == 0 ? 1 : id;
}

bool KillTimer(HWND window, UINT_PTR id) {
  ::HWND native = win32::Native(window);
  if (!win32::IsLayerWindow(native)) return false;
  return ::KillTimer(native, id) != 0;
}

}  // namespace px
