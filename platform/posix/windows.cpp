// Window classes and hidden message windows. Handles come from a counter and
// are never reused, so anything addressed to a destroyed window (a posted
// message, a timer, a socket event, a lookup result) finds no window and is
// dropped.
#include "platform/posix/internal.h"

#include <string>
#include <unordered_map>

namespace px {

namespace {

// Classes are registered once by name, and each window is an entry of a map keyed by its handle.
// At creation the window copies its class's procedure and extra-byte count. PostMessage queues a
// message for the queue's source, SendMessage calls the procedure at once, and DeliverMessage is
// how the source hands a queued message to the procedure. Destroying a window erases its entry and
// then clears its timers and queued messages. The single extra word can be reached through index 0
// only when the class asked for at least a pointer's worth of extra bytes.
struct ClassRecord {
  WNDPROC procedure = nullptr;
  int windowExtraBytes = 0;
};

// The class's fields are copied at creation, so a class keeps no link to its windows; extraWord is
// the only extra storage a window has, however many bytes were asked for.
struct WindowRecord {
  WNDPROC procedure = nullptr;
  int windowExtraBytes = 0;
  LONG_PTR extraWord = 0;
};

std::unordered_map<std::string, ClassRecord> classes;
std::unordered_map<std::uintptr_t, WindowRecord> windows;
std::uintptr_t lastHandle = 0;

std::uintptr_t Key(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

WindowRecord* Find(HWND window) {
  auto found = windows.find(Key(window));
  return found == windows.end() ? nullptr : &found->second;
}

}  // namespace

bool GetClassInfo(const char* className) { return className && classes.count(className) > 0; }

bool RegisterClass(const WindowClass& windowClass) {
  if (!windowClass.name || !windowClass.procedure || windowClass.windowExtraBytes < 0) return false;
  // emplace refuses a name that is already present, so registering it twice returns false and
  // keeps the first procedure.
  return classes.emplace(windowClass.name, ClassRecord{windowClass.procedure, windowClass.windowExtraBytes}).second;
}

HWND CreateHiddenWindow(const char* className) {
  if (!className) return nullptr;
  auto found = classes.find(className);
  if (found == classes.end()) return nullptr;
  // Pre-increment makes the first handle 1, so no window's handle is null.
  std::uintptr_t key = ++lastHandle;
  windows.emplace(key, WindowRecord{found->second.procedure, found->second.windowExtraBytes, 0});
  return reinterpret_cast<HWND>(key);
}

bool DestroyWindow(HWND window) {
  if (!Find(window)) return false;
  windows.erase(Key(window));
  posix::KillWindowTimers(window);
  posix::DropMessagesFor(window);
  return true;
}

bool IsWindow(HWND window) { return Find(window) != nullptr; }

LONG_PTR GetWindowLongPtr(HWND window, int index) {
  WindowRecord* record = Find(window);
  // Zero comes back for an unknown window, for any index but 0, and for a class with fewer extra
  // bytes than a LONG_PTR; a stored zero looks the same.
  if (!record || index != 0 || record->windowExtraBytes < static_cast<int>(sizeof(LONG_PTR))) return 0;
  return record->extraWord;
}

LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
  WindowRecord* record = Find(window);
  if (!record || index != 0 || record->windowExtraBytes < static_cast<int>(sizeof(LONG_PTR))) return 0;
  LONG_PTR previous = record->extraWord;
  record->extraWord = value;
  return previous;
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!Find(window)) return false;
  posix::QueuedMessage queued;
  queued.window = window;
  queued.message = message;
  queued.wParam = wParam;
  queued.lParam = lParam;
  posix::EnqueueMessage(queued);
  return true;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* record = Find(window);
  if (!record) return 0;
  // Copied first: the procedure may create or destroy windows.
  WNDPROC procedure = record->procedure;
  return procedure(window, message, wParam, lParam);
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

namespace posix {

void DeliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* record = Find(window);
  if (!record) return;
  // Nothing may unwind through GLib's C frames.
  backend::CallWindowProcedure(record->procedure, window, message, wParam, lParam);
}

}  // namespace posix
}  // namespace px
