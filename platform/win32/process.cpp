// Starting a program as a separate process and reading its exit code. The
// path is the application name (no search, no shell) and, quoted, the whole
// command line: an unquoted path with a space in it would let the system
// guess at another program.
#include "platform/win32/win32.h"

namespace px {

bool CreateProcess(const std::string& path, DWORD creationFlags, PROCESS_INFORMATION& info) {
  const std::wstring application = win32::Wide(path);
  if (application.empty() || application.find(L'"') != std::wstring::npos) return false;
  std::wstring commandLine = L"\"" + application + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  ::PROCESS_INFORMATION started{};
  if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, creationFlags, nullptr,
                        nullptr, &startup, &started)) {
    return false;
  }
  // Only the process handle is ever read.
  ::CloseHandle(started.hThread);
  info.hProcess = reinterpret_cast<std::intptr_t>(started.hProcess);
  info.hThread = 0;
  info.dwProcessId = started.dwProcessId;
  info.dwThreadId = started.dwThreadId;
  return true;
}

bool GetExitCodeProcess(std::intptr_t process, DWORD& exitCode) {
  if (process == 0) return false;
  ::DWORD code = 0;
  if (!::GetExitCodeProcess(reinterpret_cast<::HANDLE>(process), &code)) return false;
  exitCode = code;
  return true;
}

void CloseProcess(std::intptr_t process) {
  if (process != 0) ::CloseHandle(reinterpret_cast<::HANDLE>(process));
}

// Windows has no execute right to grant: a file that exists can be started.
bool MakeOwnerExecutable(const std::string& path) { return FileExists(path); }

}  // namespace px
