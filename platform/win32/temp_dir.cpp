// The private folder for the downloaded files. A program run as SYSTEM gets
// C:\Windows\Temp from GetTempPathW, where every user may create files, and
// an installer loads DLLs from its own folder first: whoever could plant a
// DLL beside it would run code as SYSTEM. So the files go to a folder of
// their own below the temporary folder, "ftpPX-<user's SID>", made afresh
// by each call with a protected DACL (the user, SYSTEM and Administrators,
// nothing inherited), and a folder that cannot be had so is refused. The
// base is chosen in temp_dir_base.cpp; what has the name before is taken
// back in temp_dir_cleanup.cpp.
#include "platform/win32/internal.h"
#include "platform/win32/test_seams.h"

#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace px {

namespace {

std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!sid || !::ConvertSidToStringSidW(sid, &text)) return {};
  std::wstring result = text;
  ::LocalFree(text);
  return result;
}

// Opens the entry itself, a link not followed; share modes without delete,
// so that it cannot be renamed away while it is looked at.
::HANDLE OpenEntry(const std::wstring& path) {
  return ::CreateFileW(win32::SystemPath(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A real folder (no link or other reparse point) owned by us.
bool IsOurFolder(::HANDLE handle, const win32::TokenSids& ours) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
    return false;
  const bool ours_ = win32::IsOurs(owner, ours);
  ::LocalFree(descriptor);
  return ours_;
}

// A real folder of ours at `path`.
bool IsOurFolderAt(const std::wstring& path, const win32::TokenSids& ours) {
  ::HANDLE handle = OpenEntry(path);
  if (handle == ::kInvalidHandle) return false;
  const bool our = IsOurFolder(handle, ours);
  ::CloseHandle(handle);
  return our;
}

bool MakePrivateFolder(const std::wstring& path, const win32::TokenSids& ours) {
  const std::wstring user = SidText(ours.User());
  if (user.empty()) return false;
  // Full access for the user, SYSTEM and the Administrators, passed on to
  // what is created inside; protected, so nothing is inherited.
  const std::wstring rules = L"D:P(A;OICI;FA;;;" + user + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(rules.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // Fails when anything has the name again by now: then it is not ours.
  // Made so, the folder has these rules from its first moment on, and only
  // the three may change them.
  win32::CreateDirectoryCall createDirectory = ::CreateDirectoryW;
  if constexpr (kTestSeams)
    if (win32::privateFolderSeam) createDirectory = win32::privateFolderSeam;
  const bool made = createDirectory(win32::SystemPath(path).c_str(), &attributes) != 0;
  ::LocalFree(descriptor);
  return made;
}

// The longest name of a file of the run's (px_cab.exe, dlList.txt).
constexpr std::size_t kFileNameRoom = 10;

// The installer can be started from the folder, with the folder as its
// current directory: both have a name that CreateProcessW takes (see
// win32::StartPath). Asked once the folder is there, for its short name.
bool CanStartIn(const std::wstring& folder) {
  return !win32::StartPath(folder + L"\\", win32::StartRoad::Plain, kFileNameRoom).empty();
}

}  // namespace

DWORD GetTempPath(DWORD bufferLength, char* buffer) {
  const win32::TokenSids ours = win32::OurSids();
  const std::wstring sid = SidText(ours.User());
  if (sid.empty()) return 0;
  const std::wstring name = L"ftpPX-" + sid;
  std::wstring base;
  if (!win32::PrivateFolderBase(base)) return 0;
  const std::wstring folder = base + name;
  const std::string path = win32::Utf8(folder + L"\\");
  if (!buffer || path.size() + 1 > bufferLength) return 0;
  // Made afresh at every call: a run asks before it writes anything there.
  if (!win32::TakeBackPrivateFolder(folder, ours)) return 0;
  if (!MakePrivateFolder(folder, ours)) {
    win32::SetErrnoFrom(::GetLastError(), "cannot make " + win32::Utf8(folder));
    return 0;
  }
  if (!IsOurFolderAt(folder, ours)) {
    win32::SetErrno(EPERM, win32::Utf8(folder) + " is not the user's own folder");
    return 0;
  }
  // Refused before anything is fetched, rather than after the download.
  if (!CanStartIn(folder)) {
    ::RemoveDirectoryW(win32::SystemPath(folder).c_str());
    win32::SetErrno(ENAMETOOLONG, "the temporary folder " + win32::Utf8(base) +
                                      " is too long: the installer's path in it would have " +
                                      std::to_string(folder.size() + 1 + kFileNameRoom) + " characters, more than the " +
                                      std::to_string(MAX_PATH - 1) +
                                      " with which Windows starts a program where long paths are not enabled, and "
                                      "the folder has no short (8.3) name that fits");
    return 0;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

}  // namespace px
