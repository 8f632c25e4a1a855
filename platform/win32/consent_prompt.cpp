// The shell's "runas" for a program that asks for administrator rights:
// the consent prompt, answered on a thread of its own while this thread
// keeps its windows live.
#include "platform/win32/internal.h"
#include "platform/win32/test_seams.h"

#include <objbase.h>
#include <shellapi.h>

namespace px::win32 {

namespace {

// The visible window of this thread, if any: the owner of the consent
// prompt, which then comes up in front of it. None in a run without one.
::HWND VisibleWindow() {
  ::HWND found = nullptr;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](::HWND window, LPARAM result) -> BOOL {
        if (!::IsWindowVisible(window)) return TRUE;
        *reinterpret_cast<::HWND*>(result) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The shell's call on a thread of its own, with COM initialised as
// ShellExecuteEx asks (apartment-threaded, no OLE1 DDE).
struct ShellCall {
  SHELLEXECUTEINFOW* execute;
  BOOL done = FALSE;
  ::DWORD error = 0;
};

::DWORD WINAPI ShellThread(void* parameter) {
  auto* call = static_cast<ShellCall*>(parameter);
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if constexpr (kTestSeams) {
    if (promptSeam) promptSeam();
    if (startSeam.shellExecuteError != 0) {
      call->error = startSeam.shellExecuteError;
      if (SUCCEEDED(com)) ::CoUninitialize();
      return 0;
    }
  }
  call->done = ::ShellExecuteExW(call->execute);
  call->error = ::GetLastError();
  if (SUCCEEDED(com)) ::CoUninitialize();
  return 0;
}

// Runs the shell's call and waits for its answer (the consent prompt's,
// SEE_MASK_NOASYNC) while this thread keeps its windows live: what is
// posted (the sockets' notifications), sent, painted or timed is
// dispatched, so no window turns "Not Responding"; the user's input stays
// queued until the answer, so a Cancel pressed meanwhile ends the run only
// after it, and no installer starts after the program has ended.
bool CallShell(SHELLEXECUTEINFOW& execute) {
  ShellCall call{&execute};
  ::HANDLE thread = ::CreateThread(nullptr, 0, ShellThread, &call, 0, nullptr);
  if (!thread) {
    ShellThread(&call);
  } else {
    constexpr UINT kLive = QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_SENDMESSAGE;
    constexpr UINT kLiveRemove = PM_REMOVE | PM_QS_POSTMESSAGE | PM_QS_PAINT | PM_QS_SENDMESSAGE;
    bool quit = false;
    int quitCode = 0;
    while (::MsgWaitForMultipleObjectsEx(1, &thread, INFINITE, kLive, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0) {
      MSG message;
      while (::PeekMessageW(&message, nullptr, 0, 0, kLiveRemove)) {
        if (message.message == WM_QUIT) {
          // Given back to the loop once the answer is in.
          quit = true;
          quitCode = static_cast<int>(message.wParam);
          break;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
      if (quit) {
        ::WaitForSingleObject(thread, INFINITE);
        break;
      }
    }
    ::CloseHandle(thread);
    if (quit) ::PostQuitMessage(quitCode);
  }
  ::SetLastError(call.error);
  return call.done != FALSE;
}

}  // namespace

// The shell's "runas": the consent prompt, then the elevated program. The
// process handle is kept (SEE_MASK_NOCLOSEPROCESS); the shell shows no
// error box of its own (SEE_MASK_FLAG_NO_UI), the caller reports. False
// with the system's error set, ERROR_CANCELLED when the user declined.
bool StartElevated(const std::wstring& application, const std::wstring& parameters, const std::wstring& directory,
                   ::HANDLE& process) {
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  execute.hwnd = VisibleWindow();
  execute.lpVerb = L"runas";
  execute.lpFile = application.c_str();
  // The same arguments and folder as the plain start would give.
  execute.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  execute.lpDirectory = directory.empty() ? nullptr : directory.c_str();
  execute.nShow = SW_SHOWNORMAL;
  if constexpr (kTestSeams) {
    startSeam.shellExecuteCalls++;
    startSeam.shellExecuteMask = execute.fMask;
    startSeam.shellExecuteVerb = execute.lpVerb;
    startSeam.shellExecuteParameters = parameters;
  }
  if (!CallShell(execute)) return false;
  if (!execute.hProcess) {
    // Started through something that gives no process to wait for.
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  process = execute.hProcess;
  return true;
}


}  // namespace px::win32
