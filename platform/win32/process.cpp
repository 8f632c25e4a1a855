// Starting a program as a separate process, waiting for its end and reading
// its exit code. The path is the application name (no search, no shell)
// and, quoted, the whole command line: an unquoted path with a space in it
// would let the system guess at another program.
//
// A program is started suspended, put in a job object of its own and only
// then resumed, so that the processes it starts (a setup that hands over to
// its real installer and exits) are in the job too: the program has ended
// when no process of its job is left. A program that asks for
// administrator rights cannot be started by CreateProcessW (740); it is
// started through the shell's "runas", which shows the consent prompt. The
// elevated process cannot be put in the job of a program that is not
// elevated: its descendants are then found by their parent and waited for.
#include "platform/win32/internal.h"
#ifdef FTPPX_TEST_SEAMS
#include "platform/win32/test_seams.h"
#endif

#include <objbase.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

namespace px {

using win32::Wide;

#ifdef FTPPX_TEST_SEAMS
namespace win32 {
constinit StartSeam startSeam;
std::function<void()> promptSeam;
}  // namespace win32
#endif

namespace {

// ERROR_ELEVATION_REQUIRED, which mingw-w64's headers lack.
constexpr DWORD kElevationRequired = 740;

// The job of each started process that has one.
std::map<::HANDLE, ::HANDLE> jobs;

::HANDLE Native(std::intptr_t process) { return reinterpret_cast<::HANDLE>(process); }

// A job whose processes may still leave it when they ask to (a process
// that must outlive its parent's job), and that does not end them when the
// last handle goes: the installer runs on even when this program ends.
::HANDLE NewJob() {
  ::HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

// Puts the process in a job of its own where the system allows (a job
// inside the job this program may run in needs Windows 8). Without a job,
// the process's own end is its end.
void JoinJob(::HANDLE process) {
#ifdef FTPPX_TEST_SEAMS
  if (win32::startSeam.noJob) return;
#endif
  ::HANDLE job = NewJob();
  if (!job) return;
  if (!::AssignProcessToJobObject(job, process)) {
    ::CloseHandle(job);
    return;
  }
  jobs[process] = job;
}

void Record(::HANDLE process, DWORD processId, PROCESS_INFORMATION& info) {
  info.hProcess = reinterpret_cast<std::intptr_t>(process);
  info.hThread = 0;
  info.dwProcessId = processId;
  info.dwThreadId = 0;
}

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
#ifdef FTPPX_TEST_SEAMS
  if (win32::promptSeam) win32::promptSeam();
  if (win32::startSeam.shellExecuteError != 0) {
    call->error = win32::startSeam.shellExecuteError;
  } else
#endif
  {
    call->done = ::ShellExecuteExW(call->execute);
    call->error = ::GetLastError();
  }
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

// The shell's "runas": the consent prompt, then the elevated program. The
// process handle is kept (SEE_MASK_NOCLOSEPROCESS); the shell shows no
// error box of its own (SEE_MASK_FLAG_NO_UI), the caller reports. False
// with the system's error set, ERROR_CANCELLED when the user declined.
bool StartElevated(const std::wstring& application, const std::wstring& parameters, const std::wstring& directory,
                   PROCESS_INFORMATION& info) {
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
#ifdef FTPPX_TEST_SEAMS
  win32::StartSeam& seam = win32::startSeam;
  seam.shellExecuteCalls++;
  seam.shellExecuteMask = execute.fMask;
  seam.shellExecuteVerb = execute.lpVerb;
  seam.shellExecuteParameters = parameters;
#endif
  if (!CallShell(execute)) return false;
  if (!execute.hProcess) {
    // Started through something that gives no process to wait for.
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Children it started before this are not in the job; an elevated
  // process that cannot be put in ours is waited for by itself.
  JoinJob(execute.hProcess);
  Record(execute.hProcess, ::GetProcessId(execute.hProcess), info);
  return true;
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
  bool created;
#ifdef FTPPX_TEST_SEAMS
  win32::StartSeam& seam = win32::startSeam;
  seam.createProcessCalls++;
  if (seam.createProcessError != 0) {
    ::SetLastError(seam.createProcessError);
    created = false;
  } else if (seam.elevationRequired) {
    ::SetLastError(kElevationRequired);
    created = false;
  } else
#endif
  {
    created = ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                               creationFlags | CREATE_SUSPENDED, nullptr,
                               directory.empty() ? nullptr : directory.c_str(), &startup, &started) != 0;
  }
  if (!created) {
    if (::GetLastError() != kElevationRequired) return false;
    if (!StartNames(path, folder, win32::StartRoad::Shell, application, directory)) return false;
    return StartElevated(application, parameters, directory, info);
  }
  JoinJob(started.hProcess);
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

namespace {

// The system's console host (System32\conhost.exe), which Windows starts
// in the job of a console program that gets a console of its own, ends by
// itself once the console has no program left.
bool IsConsoleHost(ULONG_PTR processId) {
  ::HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId));
  if (!process) return false;
  wchar_t image[MAX_PATH + 1];
  ::DWORD length = MAX_PATH + 1;
  const bool named = ::QueryFullProcessImageNameW(process, 0, image, &length) != 0;
  ::CloseHandle(process);
  wchar_t system[MAX_PATH + 1];
  const UINT systemLength = ::GetSystemDirectoryW(system, MAX_PATH + 1);
  if (!named || systemLength == 0 || systemLength > MAX_PATH) return false;
  const std::wstring host = std::wstring(system, systemLength) + L"\\conhost.exe";
  return ::CompareStringOrdinal(image, static_cast<int>(length), host.c_str(), static_cast<int>(host.size()), TRUE) ==
         CSTR_EQUAL;
}

// No process of the job is left but console hosts.
bool JobDone(::HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr))
    return true;
  if (accounting.ActiveProcesses == 0) return true;
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[63];
  } members{};
  if (!::QueryInformationJobObject(job, JobObjectBasicProcessIdList, &members, sizeof members, nullptr)) return false;
  for (DWORD i = 0; i < members.list.NumberOfProcessIdsInList; ++i)
    if (!IsConsoleHost(members.list.ProcessIdList[i])) return false;
  return true;
}

// A started process outside a job (an elevated installer, which a program
// that is not elevated cannot put in its job) and the processes it started:
// those found by their parent's process number that this program may open
// to wait for (SYNCHRONIZE), and theirs in turn. Every handle is held until
// the process is closed, so no number of the family can be taken by an
// unrelated process meanwhile; a process started later than its parent
// is checked by its creation time too. A process whose parent ended before
// it was seen (a grandchild whose parent is gone), and one this program may
// not open, are not found.
struct Member {
  ::HANDLE handle;
  DWORD id;
  ULONGLONG created;
};
std::map<::HANDLE, std::vector<Member>> families;

ULONGLONG CreationTime(::HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

void FindDescendants(::HANDLE root) {
  std::vector<Member>& family = families[root];
  std::vector<Member> known = family;
  known.push_back({root, ::GetProcessId(root), CreationTime(root)});
  ::HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == ::kInvalidHandle) return;
  std::vector<PROCESSENTRY32W> entries;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (bool more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
    entries.push_back(entry);
  ::CloseHandle(snapshot);
  // Children first, then theirs, until no new one is found.
  for (bool found = true; found;) {
    found = false;
    for (const PROCESSENTRY32W& candidate : entries) {
      const auto parent = std::find_if(known.begin(), known.end(),
                                       [&](const Member& m) { return m.id == candidate.th32ParentProcessID; });
      if (parent == known.end()) continue;
      if (std::any_of(known.begin(), known.end(), [&](const Member& m) { return m.id == candidate.th32ProcessID; }))
        continue;
      if (IsConsoleHost(candidate.th32ProcessID)) continue;
      ::HANDLE handle = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, candidate.th32ProcessID);
      if (!handle) continue;
      const ULONGLONG created = CreationTime(handle);
      if (created < parent->created) {
        ::CloseHandle(handle);  // an older process that took a number once used by the family
        continue;
      }
      const Member member{handle, candidate.th32ProcessID, created};
      known.push_back(member);
      family.push_back(member);
      found = true;
    }
  }
}

bool DescendantsDone(::HANDLE root) {
  const auto family = families.find(root);
  if (family == families.end()) return true;
  for (const Member& member : family->second)
    if (::WaitForSingleObject(member.handle, 0) == WAIT_TIMEOUT) return false;
  return true;
}

void ForgetDescendants(::HANDLE root) {
  const auto family = families.find(root);
  if (family == families.end()) return;
  for (const Member& member : family->second) ::CloseHandle(member.handle);
  families.erase(family);
}

}  // namespace

// The handle's signalled state, not the exit code, which may be 259 (the
// number of STILL_ACTIVE) for a program that has ended. Then every process
// of its job must have ended too, but for the console host.
bool ProcessEnded(std::intptr_t process) {
  if (process == 0) return true;
  const auto job = jobs.find(Native(process));
  // Outside a job, the processes it starts are looked for while it runs,
  // before their parent's number can be taken by another.
  if (job == jobs.end()) FindDescendants(Native(process));
  const DWORD state = ::WaitForSingleObject(Native(process), 0);
  if (state == WAIT_TIMEOUT) return false;
  if (state != WAIT_OBJECT_0) return true;  // a handle that cannot be waited on has nothing left to wait for
  return job == jobs.end() ? DescendantsDone(Native(process)) : JobDone(job->second);
}

void CloseProcess(std::intptr_t process) {
  if (process == 0) return;
  win32::ForgetProcessWatch(Native(process));
  ForgetDescendants(Native(process));
  if (const auto job = jobs.find(Native(process)); job != jobs.end()) {
    ::CloseHandle(job->second);
    jobs.erase(job);
  }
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
