// Files opened through the layer to read a download, check it and start it.
// A handle opened to run a program shares reading only: while it is open
// no one may write, rename or delete the file, so the checked bytes are the
// started bytes.
#include "platform/win32/internal.h"

#include <aclapi.h>

#include <cerrno>

namespace px {

namespace {

::HANDLE Native(FileHandle file) { return reinterpret_cast<::HANDLE>(static_cast<std::intptr_t>(file)); }
FileHandle Layer(::HANDLE handle) {
  return handle == ::kInvalidHandle ? kNoFile : FileHandle(reinterpret_cast<std::intptr_t>(handle));
}

// A plain file on a disk: no folder, no link or other reparse point, no
// pipe or device.
bool IsPlainFile(::HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  return !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

// `busy`: a file that a scanner holds for a moment is waited for.
::HANDLE Open(const std::string& path, DWORD share, bool busy) {
  const std::wstring name = win32::SystemPath(path);
  ::HANDLE handle = ::kInvalidHandle;
  auto open = [&] {
    handle = ::CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle != ::kInvalidHandle) return true;
    if (::GetLastError() == ERROR_ACCESS_DENIED && win32::IsFolder(name)) ::SetLastError(ERROR_DIRECTORY);
    return false;
  };
  if (!(busy ? win32::RetryWhileBusy(open) : open())) {
    win32::SetErrnoFrom(::GetLastError());
    return ::kInvalidHandle;
  }
  if (!IsPlainFile(handle)) {
    ::CloseHandle(handle);
    win32::SetErrno(EINVAL);
    return ::kInvalidHandle;
  }
  return handle;
}

// The file belongs to us: see win32::IsOurs.
bool OwnedByUs(::HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool ours = win32::IsOurs(owner, win32::OurSids());
  ::LocalFree(descriptor);
  return ours;
}

}  // namespace

FileHandle OpenFileForReading(const std::string& path) {
  return Layer(Open(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false));
}

FileHandle OpenFileToRun(const std::string& path) {
  ::HANDLE handle = Open(path, FILE_SHARE_READ, true);
  if (handle != ::kInvalidHandle && !OwnedByUs(handle)) {
    ::CloseHandle(handle);
    win32::SetErrno(EPERM);
    return kNoFile;
  }
  return Layer(handle);
}

long long ReadFile(FileHandle file, void* buffer, std::size_t count) {
  const DWORD piece = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
  ::DWORD got = 0;
  if (!::ReadFile(Native(file), buffer, piece, &got, nullptr)) return -1;
  return got;
}

bool GetFileSize(FileHandle file, std::uint64_t& size) {
  LARGE_INTEGER value{};
  if (!::GetFileSizeEx(Native(file), &value) || value.QuadPart < 0) return false;
  size = static_cast<std::uint64_t>(value.QuadPart);
  return true;
}

bool SameFile(FileHandle a, FileHandle b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  if (!::GetFileInformationByHandle(Native(a), &x) || !::GetFileInformationByHandle(Native(b), &y)) return false;
  return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

bool CloseFile(FileHandle file) { return file != kNoFile && ::CloseHandle(Native(file)) != 0; }

// Windows has no execute right to grant.
bool MakeOwnerExecutable(FileHandle file) { return file != kNoFile; }

// The handle keeps the file from being renamed, deleted or written, so the
// program the system starts from `path` is the file behind the handle;
// that `path` still names it is checked first. The caller keeps the handle
// open until the start has answered, through the consent prompt of an
// installer that asks for administrator rights too.
bool CreateProcessFromFile(FileHandle file, const std::string& path, DWORD creationFlags, PROCESS_INFORMATION& info) {
  return CreateProcessFromFile(file, path, creationFlags, TStartDetails{}, info);
}

bool CreateProcessFromFile(FileHandle file, const std::string& path, DWORD creationFlags, const TStartDetails& details,
                           PROCESS_INFORMATION& info) {
  const FileHandle named = OpenFileForReading(path);
  if (named == kNoFile) return false;
  const bool same = SameFile(file, named);
  CloseFile(named);
  if (!same) {
    win32::SetErrno(ENOENT);  // the name no longer leads to the checked file
    return false;
  }
  if (win32::StartProcess(path, creationFlags, details, info)) return true;
  win32::SetErrnoFrom(::GetLastError());
  return false;
}

}  // namespace px
