// Standard error as the run's lines reach it. A console reads the bytes of
// WriteFile in its own code page, which is not UTF-8 on most systems: a
// Cyrillic or CJK path would come out garbled. So a console gets the text
// as its characters (WriteConsoleW); a file or a pipe gets UTF-8 bytes.
//
// ftpPX.exe is a GUI program: started from a console without its error
// output redirected (typed in cmd) it has no standard error at all. Its
// lines then go to the console it was started from, the C library's
// stderr included.
#include "platform/win32/internal.h"

#include <cstdio>

namespace px {

namespace win32 {

void UseParentConsoleWhenNone() {
  ::HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error && error != ::kInvalidHandle) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // Read access too: the console's mode is read through this handle.
  ::HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  if (console == ::kInvalidHandle) return;
  ::SetStdHandle(STD_ERROR_HANDLE, console);
  std::freopen("CONOUT$", "w", stderr);
}

void WriteTo(::HANDLE handle, const std::string& bytes) {
  if (!handle || handle == ::kInvalidHandle || bytes.empty()) return;
  ::DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    const std::wstring wide = Wide(bytes);
    ::DWORD written = 0;
    ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  ::DWORD written = 0;
  ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace win32

void WriteStandardError(const std::string& text) {
  std::fflush(stderr);
  win32::UseParentConsoleWhenNone();
  win32::WriteTo(::GetStdHandle(STD_ERROR_HANDLE), text);
}

}  // namespace px
