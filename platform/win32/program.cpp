// The program's texts for whoever started it, its log file, the lock of
// one run at a time and the question of who is in front of it, on Windows.
//
// The lock is a file, "ftpPX.lock" in the user's local application data
// folder (CSIDL_LOCAL_APPDATA: the profile's AppData\Local, for SYSTEM the
// system profile's), held open without write sharing while the run lasts.
// Only the user, SYSTEM and the Administrators may create names there, so
// no other user can take the lock first (a Local\ or Global\ object name
// could be created by anyone before us); the folder belongs to the user,
// not to a session or an integrity level, so an elevated and a plain run
// of the user share it, and runs of other users and SYSTEM have their own.
// The system gives the lock back when the process ends, however it ends.
#include "platform/win32/internal.h"
#include "platform/win32/test_seams.h"

#include <shlobj.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/program.h"

namespace px {

namespace {

::HANDLE Native(FileHandle file) { return reinterpret_cast<::HANDLE>(static_cast<std::intptr_t>(file)); }

// The handle of the lock, kept until the process ends.
::HANDLE runLock = nullptr;

std::wstring RunLockPath() {
  wchar_t folder[MAX_PATH + 1] = {};
  if (::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK)
    return {};
  return std::wstring(folder) + L"\\ftpPX.lock";
}

// A plain file on a disk, neither a folder nor a link or other reparse
// point; `links`: its number of hard links.
bool IsPlainFile(::HANDLE handle, DWORD& links) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  links = info.nNumberOfLinks;
  return !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

bool WriteAll(::HANDLE handle, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ::DWORD written = 0;
    if (!::WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr) ||
        written == 0)
      return false;
    done += written;
  }
  return true;
}

// Writes to a console as UTF-16, to anything else as the UTF-8 bytes.
bool WriteText(::HANDLE handle, const std::string& text) {
  if (!handle || handle == ::kInvalidHandle) return false;
  ::DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    const std::wstring wide = win32::Wide(text);
    ::DWORD written = 0;
    return ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
  }
  return WriteAll(handle, text);
}

// The console of the process that started this one, when there is one.
::HANDLE ParentConsole() {
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::GetLastError() != ERROR_ACCESS_DENIED) return nullptr;
  ::HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  return console == ::kInvalidHandle ? nullptr : console;
}

// The process id that the holder of the lock wrote into it.
DWORD LockHolder() {
  const std::wstring path = RunLockPath();
  if (path.empty()) return 0;
  ::HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == ::kInvalidHandle) return 0;
  char text[16] = {};
  ::DWORD got = 0;
  ::ReadFile(file, text, sizeof text - 1, &got, nullptr);
  ::CloseHandle(file);
  return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

}  // namespace

std::string ProgramCommandLine() { return win32::Utf8(::GetCommandLineW()); }

void ShowProgramText(const std::string& text, bool error) {
  // A program of the window subsystem: typed in a console, it has no
  // standard handles, and its texts go to that console.
  if (WriteText(::GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), text)) return;
  if (::HANDLE console = ParentConsole()) {
    WriteText(console, text);
    ::CloseHandle(console);
    return;
  }
  // Started without any (a double click): a box, as installers show their
  // usage; never for a wrong command line, which nobody may be there to read.
  if (!error)
    ::MessageBoxW(nullptr, win32::Wide(text).c_str(), win32::Wide(Application().Title).c_str(), MB_OK | MB_ICONINFORMATION);
}

FileHandle OpenLogFile(const std::string& path) {
  const std::wstring name = win32::Wide(path);
  // The link itself, never what it leads to; appended to, never truncated.
  // Shared for writing: a second run given the same log appends its lines
  // (each write lands at the end) and reports that another run goes on.
  ::HANDLE handle = ::CreateFileW(name.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == ::kInvalidHandle) {
    win32::SetErrnoFrom(::GetLastError());
    return kNoFile;
  }
  DWORD links = 0;
  int refusal = 0;
  if (!IsPlainFile(handle, links)) {
    BY_HANDLE_FILE_INFORMATION info{};
    refusal = ::GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                  ? ELOOP
                  : EINVAL;
  } else if (links > 1) {
    // A second name of another file, planted where the log is written.
    refusal = EMLINK;
  }
  if (refusal != 0) {
    ::CloseHandle(handle);
    errno = refusal;
    return kNoFile;
  }
  return FileHandle(reinterpret_cast<std::intptr_t>(handle));
}

bool AppendToFile(FileHandle file, const std::string& bytes) { return file != kNoFile && WriteAll(Native(file), bytes); }

TRunLock TakeRunLock() {
  if (runLock) return TRunLock::Taken;
  const std::wstring path = RunLockPath();
  if (path.empty()) {
    errno = ENOENT;
    return TRunLock::Failed;
  }
  // Others may read it (the process id), not write it: a second run's
  // open for writing fails with a sharing violation.
  ::HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == ::kInvalidHandle) {
    const DWORD error = ::GetLastError();
    win32::SetErrnoFrom(error);
    return error == ERROR_SHARING_VIOLATION ? TRunLock::Held : TRunLock::Failed;
  }
  DWORD links = 0;
  if (!IsPlainFile(handle, links)) {
    ::CloseHandle(handle);
    errno = EINVAL;
    return TRunLock::Failed;
  }
  ::SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
  WriteAll(handle, std::to_string(::GetCurrentProcessId()));
  ::SetEndOfFile(handle);
  runLock = handle;
  return TRunLock::Taken;
}

bool BringRunToFront() {
  struct Search {
    DWORD process;
    ::HWND found;
  } search{LockHolder(), nullptr};
  if (search.process == 0) return false;
  // Its visible top-level window: hidden while it waits for its installer,
  // and then left so.
  ::EnumWindows(
      [](::HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        ::DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        if (process != s->process || !::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER)) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (!search.found) return false;
  if (::IsIconic(search.found)) ::ShowWindow(search.found, SW_RESTORE);
  // A program the user has just started may bring a window to the front.
  ::SetForegroundWindow(search.found);
  return true;
}

bool NobodyInFront() {
  if constexpr (kTestSeams)
    if (win32::nobodyInFrontSeam) return true;
  // A run as SYSTEM (a deployment tool's) has nobody in front of it.
  const win32::TokenSids ours = win32::OurSids();
  if (ours.User() && ::IsWellKnownSid(ours.User(), WinLocalSystemSid)) return true;
  // Nor has one on a window station without a visible desktop (session 0,
  // a service's).
  USEROBJECTFLAGS flags{};
  ::DWORD needed = 0;
  if (::HWINSTA station = ::GetProcessWindowStation();
      station && ::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed))
    return !(flags.dwFlags & WSF_VISIBLE);
  return false;
}

}  // namespace px
