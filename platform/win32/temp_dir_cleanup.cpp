// Taking the private folder's name back from what an earlier run left: the
// files that Cancel keeps, what an installer unpacked beside itself, what a
// crash or a log-off left, and the folder itself when an elevated run made
// it (then the Administrators own it).
//
// Whatever is removed is opened first, itself (a link or junction is never
// followed), and removed through that handle, so the thing checked is the
// thing removed. A link of any kind goes itself and is never descended
// into: a junction planted where another user may write cannot make a
// SYSTEM run delete elsewhere. A folder is emptied only when its owner is
// the user, the token's default owner, SYSTEM or the Administrators:
// someone else's folder stays, and so does the name. Nothing of it can be
// renamed away while it is looked at (no delete sharing).
#include "platform/win32/internal.h"
#include "platform/win32/test_seams.h"

#include <aclapi.h>

#include <cerrno>

namespace px::win32 {

namespace {

// The standard right DELETE, whose macro the door header takes away.
constexpr ::DWORD kDeleteRight = 0x00010000;

// The path as the user knows it, for a reason line.
std::string Shown(const std::wstring& path) { return Utf8(PlainPath(path)); }

bool MayEmpty(PSID owner, const TokenSids& ours) {
  if (!owner) return false;
  return IsOurs(owner, ours) || ::IsWellKnownSid(owner, WinLocalSystemSid) ||
         ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
}

class Removal {
 public:
  explicit Removal(const TokenSids& ours) : ours_(ours) {}

  // Removes whatever has the name, emptying it first when it is a folder
  // that may be emptied. True when nothing has the name any more.
  bool Remove(const std::wstring& path) {
    ::HANDLE handle = ::kInvalidHandle;
    const bool opened = RetryWhileBusy([&] {
      handle = ::CreateFileW(path.c_str(),
                             kDeleteRight | READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      return handle != ::kInvalidHandle;
    });
    if (!opened) {
      const ::DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
      return Fail(error, "cannot open " + Shown(path));
    }
    const bool removed = RemoveOpen(path, handle);
    ::CloseHandle(handle);
    return removed;
  }

 private:
  bool RemoveOpen(const std::wstring& path, ::HANDLE handle) {
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
      return Fail(::GetLastError(), "cannot read " + Shown(path));
    const bool folder = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    bool link = (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if constexpr (kTestSeams) link = link || (!reparsePointSeam.empty() && Shown(path) == Utf8(reparsePointSeam));
    if (folder && !link && !Empty(path, handle)) return false;
    // A read-only file (as some installers leave) cannot be deleted so.
    if (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) {
      basic.FileAttributes = (basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
      ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    // A file inside that someone still holds goes when it is closed; its
    // folder is not empty until then.
    bool notEmpty = false;
    const bool marked = RetryWhileBusy([&] {
      if (::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) return true;
      notEmpty = ::GetLastError() == ERROR_DIR_NOT_EMPTY;
      if (notEmpty) ::SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    });
    if (!marked) return Fail(notEmpty ? ERROR_DIR_NOT_EMPTY : ::GetLastError(), "cannot remove " + Shown(path));
    return true;
  }

  // Removes what the folder holds, when its owner allows.
  bool Empty(const std::wstring& path, ::HANDLE handle) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS)
      return Fail(::GetLastError(), "cannot read the owner of " + Shown(path));
    const bool may = MayEmpty(owner, ours_);
    ::LocalFree(descriptor);
    if (!may) {
      if (reason_.empty()) {
        reason_ = Shown(path) + " belongs to someone else";
        SetErrno(EPERM, reason_);
      }
      return false;
    }
    // Read through the folder's own handle, in pieces.
    std::vector<std::wstring> names;
    alignas(8) unsigned char buffer[16384];
    FILE_INFO_BY_HANDLE_CLASS next = FileIdBothDirectoryRestartInfo;
    while (::GetFileInformationByHandleEx(handle, next, buffer, sizeof buffer)) {
      next = FileIdBothDirectoryInfo;
      for (auto* entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(buffer);;
           entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(reinterpret_cast<unsigned char*>(entry) +
                                                             entry->NextEntryOffset)) {
        const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L"..") names.push_back(name);
        if (entry->NextEntryOffset == 0) break;
      }
    }
    const ::DWORD error = ::GetLastError();
    if (error != ERROR_NO_MORE_FILES && error != ERROR_FILE_NOT_FOUND)
      return Fail(error, "cannot read " + Shown(path));
    bool all = true;
    for (const std::wstring& name : names) all = Remove(path + L"\\" + name) && all;
    return all;
  }

  // The first failure is the reason; the rest is still tried.
  bool Fail(::DWORD error, const std::string& what) {
    if (reason_.empty()) {
      reason_ = what;
      SetErrnoFrom(error, what);
    }
    return false;
  }

  const TokenSids& ours_;
  std::string reason_;
};

}  // namespace

bool TakeBackPrivateFolder(const std::wstring& path, const TokenSids& ours) {
  return Removal(ours).Remove(SystemPath(path));
}

}  // namespace px::win32
