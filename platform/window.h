// Window classes, hidden message windows, posted and sent messages, window
// timers.
//
// One thread owns the message queue: every call here is made on it.
#pragma once

#include "platform/types.h"

namespace px {

// A window class: its name, its window procedure and the number of extra
// bytes every window of the class carries (0 or sizeof(LONG_PTR)).
struct WindowClass {
  const char* name = nullptr;
  WNDPROC procedure = nullptr;
  int windowExtraBytes = 0;
};

// True when a class of that name is registered (GetClassInfo).
bool GetClassInfo(const char* className);
// Registers the class; false when it cannot be (for instance a class of that
// name exists already).
bool RegisterClass(const WindowClass& windowClass);

// Creates a hidden, never shown message window of a registered class
// (CreateWindowEx with WS_EX_TOOLWINDOW, WS_POPUP, size 0 by 0). Null on
// failure (unknown class).
HWND CreateHiddenWindow(const char* className);
// Destroys the window, kills its timers and drops its queued messages.
// Messages for it that are posted later are dropped as well.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);

// The window's extra words; index 0 is the only one used here.
LONG_PTR GetWindowLongPtr(HWND window, int index);
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);

// Appends a message to the thread's queue (first in, first out). False when
// the window does not exist.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once and returns its result.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Default processing of a message: answers 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Periodic window timer: WM_TIMER (wParam = id) reaches the window every
// `milliseconds`, made only when no posted message waits. Setting an existing
// id again restarts its period. Returns 0 when the timer is refused.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds);
bool KillTimer(HWND window, UINT_PTR id);

// ---- Message windows: a hidden window that belongs to one owner object
//
// A component that receives messages keeps a hidden window of its own. Its
// class is registered once per program; the owner object sits in the
// window's extra word 0, where the class's window procedure finds it again.
// The owner lets go before the window goes, so a message that arrives later,
// or that the destruction itself sends, finds no owner and gets default
// processing.

enum class MessageWindowError { None, ClassNotRegistered, WindowNotCreated };

// Registers `windowClass` unless a class of its name exists (GetClassInfo,
// RegisterClass), creates a hidden window of it and stores `owner`, when not
// null, in the extra word. The class needs at least one pointer-sized extra
// word. Null on failure; `error`, when given, says which step failed.
HWND CreateMessageWindow(const WindowClass& windowClass, void* owner, MessageWindowError* error = nullptr);

// The owner stored in the window's extra word; null before it is stored (the
// window's creation messages), once it has let go, and for a window that is
// gone.
template <class Owner>
Owner* MessageWindowOwner(HWND window) {
  return static_cast<Owner*>(reinterpret_cast<void*>(GetWindowLongPtr(window, 0)));
}

// The owner lets go: clears the extra word, then destroys the window with
// its timers and queued messages. Does nothing for null.
void DestroyMessageWindow(HWND window);

}  // namespace px
