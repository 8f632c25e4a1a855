// Files opened through the layer to read a download, check it and start it.
// A handle opened to run a program shares reading only: while it is open
// no one may write, rename or delete the file, so the checked bytes are the
// started bytes.
#include "platform/win32/win32.h"

#include <aclapi.h>

#include <cerrno>
#include <memory>

namespace px {

namespace {

::HANDLE Native(FileHandle file) { return reinterpret_cast<::HANDLE>(static_cast<std::intptr_t>(file)); }
FileHandle Layer(::HANDLE handle) {
  return handle == ::kInvalidHandle ? kNoFile : FileHandle(reinterpret_cast<std::intptr_t>(handle));
}

// The layer gives the reason of a refused open or start in errno.
void SetErrnoFrom(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED: errno = EACCES; break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: errno = EBUSY; break;
    case ERROR_BAD_EXE_FORMAT: errno = ENOEXEC; break;
    default: errno = EIO; break;
  }
}

// A plain file on a disk: no folder, no link or other reparse point, no
// pipe or device.
bool IsPlainFile(::HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  return !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

::HANDLE Open(const std::string& path, DWORD share) {
  ::HANDLE handle = ::CreateFileW(win32::Wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == ::kInvalidHandle) {
    SetErrnoFrom(::GetLastError());
    return handle;
  }
  if (!IsPlainFile(handle)) {
    ::CloseHandle(handle);
    errno = EINVAL;
    return ::kInvalidHandle;
  }
  return handle;
}

// The file belongs to the user this program runs as.
bool OwnedByUs(::HANDLE handle) {
  ::HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  ::DWORD length = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &length);
  auto buffer = std::make_unique<unsigned char[]>(length ? length : 1);
  const bool haveUser = length && ::GetTokenInformation(token, TokenUser, buffer.get(), length, &length);
  ::CloseHandle(token);
  if (!haveUser) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.get());
  const bool same = owner && ::EqualSid(owner, user->User.Sid);
  ::LocalFree(descriptor);
  return same;
}

}  // namespace

FileHandle OpenFileForReading(const std::string& path) {
  return Layer(Open(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
}

FileHandle OpenFileToRun(const std::string& path) {
  ::HANDLE handle = Open(path, FILE_SHARE_READ);
  if (handle != ::kInvalidHandle && !OwnedByUs(handle)) {
    ::CloseHandle(handle);
    errno = EPERM;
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
// that `path` still names it is checked first.
bool CreateProcessFromFile(FileHandle file, const std::string& path, DWORD creationFlags, PROCESS_INFORMATION& info) {
  const FileHandle named = OpenFileForReading(path);
  if (named == kNoFile) return false;
  const bool same = SameFile(file, named);
  CloseFile(named);
  if (!same) {
    errno = ENOENT;  // the name no longer leads to the checked file
    return false;
  }
  if (CreateProcess(path, creationFlags, info)) return true;
  SetErrnoFrom(::GetLastError());
  return false;
}

}  // namespace px
