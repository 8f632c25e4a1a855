// Linked into the Windows test build ftpPX_test.exe only: the limit that
// Windows puts on plain paths, which Wine does not have. Wine's file calls
// take a plain path of any length, so a file call of the program that
// lacked the "\\?\" form would pass under Wine and fail on Windows. Here
// the program's own imports of the file calls (and of the start) are
// pointed at stand-ins that answer as Windows does where long paths are not
// enabled: a plain path of MAX_PATH characters or more is refused (a folder
// that is made must leave room for an 8.3 name), a "\\?\" path passes, and
// so does everything where long paths are enabled (the seam of
// FTPPX_TEST_LONG_PATHS). Wine's own start of a program from a path past
// MAX_PATH does not work (it corrupts its heap), so the stand-in also keeps
// such a start from reaching it.
#include "platform/win32/test_seams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// A plain path (not "\\?\") of `limit` characters or more, where long
// paths are not enabled.
bool TooLong(LPCWSTR path, std::size_t limit) {
  if (!path || px::win32::LongPathsEnabled()) return false;
  const std::wstring_view name(path);
  return name.rfind(L"\\\\?\\", 0) != 0 && name.size() >= limit;
}

decltype(&::CreateFileW) createFile = nullptr;
decltype(&::CreateDirectoryW) createDirectory = nullptr;
decltype(&::DeleteFileW) deleteFile = nullptr;
decltype(&::RemoveDirectoryW) removeDirectory = nullptr;
decltype(&::GetFileAttributesW) getFileAttributes = nullptr;
decltype(&::CreateProcessW) createProcess = nullptr;
decltype(&::_wfopen) openStream = nullptr;

::HANDLE WINAPI CreateFileLimited(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, ::HANDLE model) {
  if (TooLong(name, MAX_PATH)) {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return createFile(name, access, share, security, disposition, flags, model);
}

BOOL WINAPI CreateDirectoryLimited(LPCWSTR name, LPSECURITY_ATTRIBUTES security) {
  if (TooLong(name, MAX_PATH - 12)) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  return createDirectory(name, security);
}

BOOL WINAPI DeleteFileLimited(LPCWSTR name) {
  if (TooLong(name, MAX_PATH)) {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return deleteFile(name);
}

BOOL WINAPI RemoveDirectoryLimited(LPCWSTR name) {
  if (TooLong(name, MAX_PATH)) {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return removeDirectory(name);
}

DWORD WINAPI GetFileAttributesLimited(LPCWSTR name) {
  if (TooLong(name, MAX_PATH)) {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return getFileAttributes(name);
}

BOOL WINAPI CreateProcessLimited(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES process,
                                 LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID environment,
                                 LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info) {
  if (TooLong(application, MAX_PATH)) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  if (TooLong(directory, MAX_PATH)) {
    ::SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  return createProcess(application, commandLine, process, thread, inherit, flags, environment, directory, startup,
                       info);
}

std::FILE* OpenStreamLimited(const wchar_t* name, const wchar_t* mode) {
  if (TooLong(name, MAX_PATH)) {
    errno = ENOENT;
    return nullptr;
  }
  return openStream(name, mode);
}

// Points the program's import of `name` from `library` at `standIn`;
// `original` gets what it pointed at.
template <typename Call>
void Redirect(const char* library, const char* name, Call standIn, Call& original) {
  auto* base = reinterpret_cast<unsigned char*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name; ++entry) {
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), library) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      original = reinterpret_cast<Call>(slots->u1.Function);
      DWORD protection = 0;
      ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(standIn);
      ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
    }
  }
}

const bool kLimitSet = [] {
  Redirect("kernel32.dll", "CreateFileW", &CreateFileLimited, createFile);
  Redirect("kernel32.dll", "CreateDirectoryW", &CreateDirectoryLimited, createDirectory);
  Redirect("kernel32.dll", "DeleteFileW", &DeleteFileLimited, deleteFile);
  Redirect("kernel32.dll", "RemoveDirectoryW", &RemoveDirectoryLimited, removeDirectory);
  Redirect("kernel32.dll", "GetFileAttributesW", &GetFileAttributesLimited, getFileAttributes);
  Redirect("kernel32.dll", "CreateProcessW", &CreateProcessLimited, createProcess);
  Redirect("msvcrt.dll", "_wfopen", &OpenStreamLimited, openStream);
  return true;
}();

}  // namespace
