// Log-off and shutdown. Windows asks every top-level window, hidden ones
// too, whether the session may end (WM_QUERYENDSESSION) and then tells it
// that it ends (WM_ENDSESSION), after which the process may be ended at any
// moment. A run without a window has no top-level window of its own, so
// the backend keeps a hidden one for both runs. The session's end is never
// refused: the run ends as when its end is asked for (Terminate), at the
// first question, so that it has the time until the answer to end cleanly:
// a download stops and what arrived of it goes, nothing new starts, and an
// installer that runs is left to the system.
#include "platform/win32/internal.h"

namespace px::win32 {

namespace {

// The run ends as when the user ends it, and a download under way stops
// at once (OnSessionEnd).
void EndSession(LPARAM reason) {
  TApplication& application = Application();
  if (application.SessionEnd.empty()) application.SessionEnd = (reason & ENDSESSION_LOGOFF) ? "log-off" : "shutdown";
  application.Terminate();
  if (application.OnSessionEnd) application.OnSessionEnd();
}

LRESULT CALLBACK SessionProc(::HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      EndSession(lParam);
      return TRUE;
    case WM_ENDSESSION:
      if (wParam) {
        // Ends now: nothing may start after this, even before the end
        // request queued at the question has been dispatched.
        EndSession(lParam);
        Application().MarkTerminated();
        NoteWorkDone();
      }
      return 0;
    default: return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

::HWND SessionWindow() {
  // Top-level (a message-only window is not asked), never shown.
  static ::HWND session = MakeBackendWindow(L"ftpPXSessionWindowClass", SessionProc, WS_EX_TOOLWINDOW, WS_POPUP, nullptr);
  return session;
}

}  // namespace px::win32
