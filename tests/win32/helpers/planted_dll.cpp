// A DLL as a web page could leave beside ftpPX.exe: once loaded, its entry
// appends "loaded <its own path>" to the file named by PLANTED_DLL_LOG.
// tests/win32/suites/planted_dlls.sh copies it under the names of system DLLs. It
// has no C runtime (its start-up would load further DLLs itself) and
// imports kernel32 only.
#include <windows.h>

namespace {
void Write(HANDLE file, const char* text, DWORD length) {
  DWORD written = 0;
  WriteFile(file, text, length, &written, nullptr);
}
}  // namespace

extern "C" BOOL WINAPI PlantedEntry(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t log[MAX_PATH];
  wchar_t path[MAX_PATH];
  char line[3 * MAX_PATH];
  const DWORD logLength = GetEnvironmentVariableW(L"PLANTED_DLL_LOG", log, MAX_PATH);
  const DWORD pathLength = GetModuleFileNameW(self, path, MAX_PATH);
  if (logLength == 0 || logLength >= MAX_PATH || pathLength == 0 || pathLength >= MAX_PATH) return TRUE;
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(pathLength), line, sizeof line, nullptr, nullptr);
  HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return TRUE;
  Write(file, "loaded ", 7);
  Write(file, line, static_cast<DWORD>(length));
  Write(file, "\r\n", 2);
  CloseHandle(file);
  return TRUE;
}
