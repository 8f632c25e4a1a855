// Stands for Windows at log-off in the app-level tests: finds the hidden
// session window of a running program (its class, in a process of the
// image name given) and sends it what Windows sends every top-level window
// at log-off: WM_QUERYENDSESSION, then WM_ENDSESSION with the answer.
//   session_end_sender.exe <image name, e.g. ftpPX_test.exe>
// Ends with 0 when the window was found and let the session end, 1 when no
// such window is there, 2 when it refused.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

struct Search {
  const wchar_t* image;
  HWND found;
};

// The file name of the process's image.
std::wstring ImageName(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!process) return {};
  wchar_t path[32768];
  DWORD length = 32768;
  const bool named = QueryFullProcessImageNameW(process, 0, path, &length) != 0;
  CloseHandle(process);
  if (!named) return {};
  const std::wstring full(path, length);
  return full.substr(full.find_last_of(L"\\/") + 1);
}

BOOL CALLBACK Look(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wcscmp(name, L"ftpPXSessionWindowClass") != 0) return TRUE;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (_wcsicmp(ImageName(processId).c_str(), search->image) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 64;
  Search search{argv[1], nullptr};
  EnumWindows(Look, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return 1;
  // Bounded only as a hang guard: a program that no longer answers.
  constexpr UINT kHangGuardMs = 30000;
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(search.found, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, kHangGuardMs, &answer))
    return 2;
  SendMessageTimeoutW(search.found, WM_ENDSESSION, answer ? TRUE : FALSE, ENDSESSION_LOGOFF, SMTO_NORMAL, kHangGuardMs,
                      nullptr);
  return answer ? 0 : 2;
}
