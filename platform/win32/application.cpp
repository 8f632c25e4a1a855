// The message loop on the system's queue: PeekMessage for what waits,
// GetMessage for a wait without bound, MsgWaitForMultipleObjectsEx for a
// bounded one. The backend's router window takes the notifications that
// must be checked before they reach a layer window (see internal.h); a wake-up
// that delivers nothing to the layer (a notification dropped or held back
// by the router, a message of a visible window that did not reach the form)
// does not end a wait, so a caller that waits for more never spins. The
// waits also watch the handles of started processes (WatchProcess): the
// end of one posts its message.
#include "platform/win32/internal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/backend.h"

namespace px {

namespace win32 {

namespace {

bool workDone = false;
// The windows of SetDialogKeys.
std::vector<::HWND> dialogWindows;

// Processes whose end posts a message to a layer window.
struct ProcessWatch {
  ::HANDLE process;
  px::HWND window;
  UINT message;
};
std::vector<ProcessWatch> watches;

// Messages taken by one DispatchPending at most: a handler that keeps
// posting to itself must not hold the caller for good.
constexpr int kMaxMessages = 4096;

LRESULT CALLBACK RouterProc(::HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kQuitMessage:
      Application().MarkTerminated();
      NoteWorkDone();
      return 0;
    case kLookupDoneMessage:
      RouteLookupDone(wParam, lParam);
      return 0;
    case kAddressLookupDoneMessage:
      RouteAddressLookupDone(wParam);
      return 0;
    case WM_TIMER:
      if (wParam == kPeekWatchTimer) RoutePeekWatch();
      return 0;
    default:
      if (RouteSocketMessage(message, wParam, lParam)) return 0;
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

// Dispatches one message taken from the queue; true when it was work for
// the layer. Messages of the program's visible windows are not work by
// themselves: the view marks work when it calls the form (a click on
// Cancel). A control's own timer (under Wine a button tracks a pointer that
// rests on it with a 10 ms timer) would otherwise end every wait.
bool DispatchOne(const MSG& message) {
  if (message.message == WM_QUIT) {
    Application().MarkTerminated();
    return true;
  }
  // A key for a window that works as a dialog goes to the dialog manager,
  // which dispatches it (and everything else of that window) itself.
  if (!dialogWindows.empty() && message.hwnd) {
    ::HWND root = ::GetAncestor(message.hwnd, GA_ROOT);
    if (std::find(dialogWindows.begin(), dialogWindows.end(), root) != dialogWindows.end()) {
      MSG copy = message;
      if (::IsDialogMessageW(root, &copy)) return TakeWorkDone();
    }
  }
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
  return TakeWorkDone();
}

// Dispatches what waits; true when any of it was work for the layer.
bool DispatchPending() {
  bool work = false;
  MSG message;
  for (int i = 0; i < kMaxMessages && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (DispatchOne(message)) work = true;
  }
  return work;
}

// Waits until input arrives, a watched process ends or `ms` pass
// (INFINITE: no bound). A process that has ended is no longer watched and
// its message is posted, which the dispatch after this counts as work.
void WaitForInputOrProcess(DWORD ms) {
  std::vector<::HANDLE> handles;
  for (const ProcessWatch& watch : watches) handles.push_back(watch.process);
  const DWORD count = static_cast<DWORD>(std::min<std::size_t>(handles.size(), MAXIMUM_WAIT_OBJECTS - 1));
  const DWORD result = ::MsgWaitForMultipleObjectsEx(count, handles.data(), ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count) {
    const ProcessWatch ended = watches[result - WAIT_OBJECT_0];
    watches.erase(watches.begin() + (result - WAIT_OBJECT_0));
    px::PostMessage(ended.window, ended.message, 0, 0);
  }
}

}  // namespace

void AddProcessWatch(::HANDLE process, px::HWND window, UINT message) {
  ForgetProcessWatch(process);
  watches.push_back({process, window, message});
}

void ForgetProcessWatch(::HANDLE process) {
  std::erase_if(watches, [&](const ProcessWatch& watch) { return watch.process == process; });
}

::HWND MakeBackendWindow(const wchar_t* className, ::WNDPROC procedure, ::DWORD exStyle, ::DWORD style, ::HWND parent) {
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  info.lpfnWndProc = procedure;
  info.hInstance = Instance();
  info.lpszClassName = className;
  ::RegisterClassExW(&info);
  return ::CreateWindowExW(exStyle, className, L"", style, 0, 0, 0, 0, parent, nullptr, Instance(), nullptr);
}

::HWND Router() {
  static ::HWND router = MakeBackendWindow(L"ftpPXRouterWindowClass", RouterProc, 0, 0, ::kMessageParent);
  return router;
}

bool TakeWorkDone() {
  const bool done = workDone;
  workDone = false;
  return done;
}

void NoteWorkDone() { workDone = true; }

void SetDialogKeys(::HWND window, bool on) {
  dialogWindows.erase(std::remove(dialogWindows.begin(), dialogWindows.end(), window), dialogWindows.end());
  if (on) dialogWindows.push_back(window);
}

}  // namespace win32

void TApplication::Run() {
  win32::SessionWindow();
  while (!terminated_) WaitForWork(-1);
}

void TApplication::ProcessMessages() { win32::DispatchPending(); }

void TApplication::WaitForWork(int boundMs) {
  using Clock = std::chrono::steady_clock;
  if (win32::DispatchPending()) return;
  if (boundMs < 0 && !win32::watches.empty()) {
    for (;;) {
      win32::WaitForInputOrProcess(INFINITE);
      if (win32::DispatchPending()) return;
    }
  }
  if (boundMs < 0) {
    // Sleeps in GetMessage, as a plain message loop does, so that a message
    // that is no work costs no more than there; after one that is, the rest
    // of the queue is dispatched too.
    MSG message;
    for (;;) {
      const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) {
        MarkTerminated();  // WM_QUIT
        return;
      }
      if (got < 0) return;
      if (win32::DispatchOne(message)) {
        win32::DispatchPending();
        return;
      }
    }
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMs);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    win32::WaitForInputOrProcess(static_cast<DWORD>(left));
    if (win32::DispatchPending()) return;
  }
}

void TApplication::Terminate() { ::PostMessageW(win32::Router(), win32::kQuitMessage, 0, 0); }

namespace backend {

// A program started with a standard error handle (from a console, or with
// its error output redirected) writes there; one started without (from the
// desktop) shows the system's box: the text, one OK button, no icon.
void PresentMessageBox(const std::string& caption, const std::string& text) {
  ::HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error && error != ::kInvalidHandle) {
    std::string lines = WithLineFeeds(text);
    if (lines.empty() || lines.back() != '\n') lines += '\n';
    if (std::fwrite(lines.data(), 1, lines.size(), stderr) == lines.size() && std::fflush(stderr) == 0) return;
  }
  ::MessageBoxW(nullptr, win32::Wide(text).c_str(), win32::Wide(caption).c_str(), MB_OK | MB_TASKMODAL);
}

}  // namespace backend
}  // namespace px
