// Starting a program as a separate process, waiting for its end and reading
// its exit code. The path is the application name (no search, no shell)
// and, quoted, the whole command line: an unquoted path with a space in it
// would let the system guess at another program.
//
// A program is started suspended, put in a job object of its own and only
// then resumed (process_job.cpp): the program has ended when no process of
// its job is left. A program that asks for administrator rights cannot be
// started by CreateProcessW (740); it is started through the shell's
// "runas", which shows the consent prompt (consent_prompt.cpp). The
// elevated process cannot be put in the job of a program that is not
// elevated: its descendants are then found by their parent and waited for
// (process_descendants.cpp).
#include "platform/win32/internal.h"
#include "platform/win32/test_seams.h"

#include <cerrno>

namespace px {

using win32::Wide;

namespace {

// ERROR_ELEVATION_REQUIRED, which mingw-w64's headers lack.
constexpr DWORD kElevationRequired = 740;

::HANDLE Native(std::intptr_t process) { return reinterpret_cast<::HANDLE>(process); }

void Record(::HANDLE process, DWORD processId, PROCESS_INFORMATION& info) {
  info.hProcess = reinterpret_cast<std::intptr_t>(process);
  info.hThread = 0;
  info.dwProcessId = processId;
  info.dwThreadId = 0;
}

// The names under which `road` starts the program `path` in `folder`
// (win32::StartPath); false, with ERROR_FILENAME_EXCED_RANGE, when it
// cannot name either.
bool StartNames(const std::wstring& path, const std::wstring& folder, win32::StartRoad road, std::wstring& application,
                std::wstring& directory) {
  application = win32::StartPath(path, road);
  directory = folder.empty() ? folder : win32::StartPath(folder, road);
  if (!application.empty() && directory.empty() == folder.empty()) return true;
  ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return false;
}

// False with the system's error set.
bool Start(const std::wstring& path, DWORD creationFlags, const TStartDetails& details, PROCESS_INFORMATION& info) {
  // The arguments follow the quoted name as they are written: installers
  // read their raw command line (an NSIS /D= must come last, unquoted).
  const std::wstring parameters = Wide(details.ArgumentsText);
  const std::wstring folder = Wide(details.Directory);
  std::wstring application, directory;
  if (!StartNames(path, folder, win32::StartRoad::Plain, application, directory)) return false;
  std::wstring commandLine = L"\"" + application + L"\"";
  if (!parameters.empty()) commandLine += L" " + parameters;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  ::PROCESS_INFORMATION started{};
  bool created = false;
  DWORD refused = 0;
  if constexpr (kTestSeams) {
    win32::startSeam.createProcessCalls++;
    refused = win32::startSeam.createProcessError != 0 ? win32::startSeam.createProcessError
              : win32::startSeam.elevationRequired    ? kElevationRequired
                                                      : 0;
  }
  if (refused != 0) {
    ::SetLastError(refused);
  } else {
    created = ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                               creationFlags | CREATE_SUSPENDED, nullptr,
                               directory.empty() ? nullptr : directory.c_str(), &startup, &started) != 0;
  }
  if (!created) {
    if (::GetLastError() != kElevationRequired) return false;
    if (!StartNames(path, folder, win32::StartRoad::Shell, application, directory)) return false;
    ::HANDLE elevated = nullptr;
    if (!win32::StartElevated(application, parameters, directory, elevated)) return false;
    // Children it started before this are not in the job; an elevated
    // process that cannot be put in ours is waited for by itself.
    win32::JoinJob(elevated);
    Record(elevated, ::GetProcessId(elevated), info);
    return true;
  }
  win32::JoinJob(started.hProcess);
  ::ResumeThread(started.hThread);
  // Only the process handle is ever read.
  ::CloseHandle(started.hThread);
  Record(started.hProcess, started.dwProcessId, info);
  return true;
}

}  // namespace

namespace win32 {

void SetErrnoFrom(DWORD error) { SetErrnoFrom(error, std::string()); }

void SetErrnoFrom(DWORD error, const std::string& what) {
  int value;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: value = ENOENT; break;
    case ERROR_ACCESS_DENIED: value = EACCES; break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: value = EBUSY; break;
    case ERROR_BAD_EXE_FORMAT: value = ENOEXEC; break;
    case ERROR_DIRECTORY: value = EISDIR; break;
    case ERROR_CANCELLED: value = ECANCELED; break;
    default: value = EIO; break;
  }
  SetErrno(value, (what.empty() ? std::string() : what + ": ") + SystemErrorText(error) + " (Windows error " +
                      std::to_string(error) + ")");
}

bool StartProcess(const std::string& path, DWORD creationFlags, const TStartDetails& details,
                  PROCESS_INFORMATION& info) {
  const std::wstring application = Wide(path);
  if (application.empty() || application.find(L'"') != std::wstring::npos) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return Start(application, creationFlags, details, info);
}

}  // namespace win32

bool CreateProcess(const std::string& path, DWORD creationFlags, PROCESS_INFORMATION& info) {
  return win32::StartProcess(path, creationFlags, TStartDetails{}, info);
}

bool GetExitCodeProcess(std::intptr_t process, DWORD& exitCode) {
  if (process == 0) return false;
  ::DWORD code = 0;
  if (!::GetExitCodeProcess(Native(process), &code)) return false;
  exitCode = code;
  return true;
}

// The handle's signalled state, not the exit code, which may be 259 (the
// number of STILL_ACTIVE) for a program that has ended. Then every process
// of its job must have ended too, but for the console host.
bool ProcessEnded(std::intptr_t process) {
  if (process == 0) return true;
  const bool inJob = win32::InJob(Native(process));
  // Outside a job, the processes it starts are looked for while it runs,
  // before their parent's number can be taken by another.
  if (!inJob) win32::FindDescendants(Native(process));
  const DWORD state = ::WaitForSingleObject(Native(process), 0);
  if (state == WAIT_TIMEOUT) return false;
  if (state != WAIT_OBJECT_0) return true;  // a handle that cannot be waited on has nothing left to wait for
  return inJob ? win32::JobDone(Native(process)) : win32::DescendantsDone(Native(process));
}

void CloseProcess(std::intptr_t process) {
  if (process == 0) return;
  win32::ForgetProcessWatch(Native(process));
  win32::ForgetDescendants(Native(process));
  win32::ForgetJob(Native(process));
  ::CloseHandle(Native(process));
}

bool WatchProcess(std::intptr_t process, HWND window, UINT message) {
  if (process == 0) return false;
  win32::AddProcessWatch(Native(process), window, message);
  return true;
}

// Windows has no execute right to grant: a file that exists can be started.
bool MakeOwnerExecutable(const std::string& path) { return FileExists(path); }

}  // namespace px
