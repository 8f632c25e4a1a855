// The private folder for the downloaded files. A program run as SYSTEM gets
// C:\Windows\Temp from GetTempPathW, where every user may create files, and
// an installer loads DLLs from its own folder first: whoever could plant a
// DLL beside it would run code as SYSTEM. So the files go to a folder of
// their own below the temporary folder, "ftpPX-<user's SID>", made afresh
// by each call with a protected DACL (the user, SYSTEM and Administrators,
// nothing inherited), and a folder that cannot be had so is refused. The
// base comes from GetTempPath2W where the system has it: it gives SYSTEM
// its own C:\Windows\SystemTemp.
//
// What has the name before is removed, never followed: a link goes itself,
// a folder of ours goes with the plain files in it, anything else stays and
// the folder is refused.
#include "platform/win32/internal.h"
#ifdef FTPPX_TEST_SEAMS
#include "platform/win32/test_seams.h"
#endif

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <memory>

namespace px {

#ifdef FTPPX_TEST_SEAMS
namespace win32 {
constinit CreateDirectoryCall privateFolderSeam = nullptr;
constinit TempPathCall tempPath2Seam = nullptr;
}  // namespace win32
#endif

namespace {

// GetTempPath2W (Windows 11, and Windows 10 with the updates of 2022) or
// GetTempPathW, with its trailing backslash; empty when there is none.
std::wstring BaseFolder() {
  static const win32::TempPathCall systemCall = [] {
    const FARPROC call = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W");
    return reinterpret_cast<win32::TempPathCall>(reinterpret_cast<void*>(call));
  }();
#ifdef FTPPX_TEST_SEAMS
  const win32::TempPathCall getTempPath2 = win32::tempPath2Seam ? win32::tempPath2Seam : systemCall;
#else
  const win32::TempPathCall getTempPath2 = systemCall;
#endif
  wchar_t wide[MAX_PATH + 2];
  const DWORD length = getTempPath2 ? getTempPath2(MAX_PATH + 2, wide) : ::GetTempPathW(MAX_PATH + 2, wide);
  if (length == 0 || length > MAX_PATH + 1) return {};
  return std::wstring(wide, length);
}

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
  return ::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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

bool DeleteName(const std::wstring& path) {
  return win32::RetryWhileBusy([&] { return ::DeleteFileW(path.c_str()) != 0; });
}

bool RemoveFolder(const std::wstring& path) {
  return win32::RetryWhileBusy([&] { return ::RemoveDirectoryW(path.c_str()) != 0; });
}

// Removes a link or file at `path` itself: a link to a folder with
// RemoveDirectoryW, anything else with DeleteFileW; a real folder stays.
bool RemoveLinkOrFile(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && RemoveFolder(path);
  }
  return DeleteName(path);
}

// Empties a folder of ours of its files and links (the files of an earlier
// run); a folder inside stays, and so does the folder then.
void EmptyOurFolder(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  ::HANDLE search = ::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                       nullptr, 0);
  if (search == ::kInvalidHandle) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    RemoveLinkOrFile(path + L"\\" + name, found.dwFileAttributes);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// Removes whatever has the name; true when nothing has it any more.
bool RemoveEntry(const std::wstring& path, const win32::TokenSids& ours) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return RemoveLinkOrFile(path, attributes);
  // The folder's contents are looked at only when it is ours: the handle
  // keeps it from being swapped for another while it is emptied.
  ::HANDLE handle = OpenEntry(path);
  if (handle != ::kInvalidHandle) {
    if (IsOurFolder(handle, ours)) EmptyOurFolder(path);
    ::CloseHandle(handle);
  }
  return RemoveFolder(path);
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
#ifdef FTPPX_TEST_SEAMS
  const win32::CreateDirectoryCall createDirectory =
      win32::privateFolderSeam ? win32::privateFolderSeam : ::CreateDirectoryW;
#else
  const auto createDirectory = ::CreateDirectoryW;
#endif
  const bool made = createDirectory(path.c_str(), &attributes) != 0;
  ::LocalFree(descriptor);
  return made;
}

}  // namespace

DWORD GetTempPath(DWORD bufferLength, char* buffer) {
  const std::wstring base = BaseFolder();
  const win32::TokenSids ours = win32::OurSids();
  const std::wstring sid = SidText(ours.User());
  if (base.empty() || sid.empty()) return 0;
  const std::wstring folder = base + L"ftpPX-" + sid;
  const std::string path = win32::Utf8(folder + L"\\");
  if (!buffer || path.size() + 1 > bufferLength) return 0;
  // Made afresh at every call: a run asks before it writes anything there.
  if (!RemoveEntry(folder, ours) || !MakePrivateFolder(folder, ours) || !IsOurFolderAt(folder, ours)) return 0;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

}  // namespace px
