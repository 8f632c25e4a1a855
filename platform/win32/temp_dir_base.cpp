// The folder below which the private folder is made: GetTempPath2W's
// (Windows 11, and Windows 10 with the updates of 2022; it gives SYSTEM
// its own C:\Windows\SystemTemp) when it exists, else GetTempPathW's.
//
// The private folder rests on its access rules, which a volume without
// persistent ACLs (FAT32, exFAT, some network shares) does not keep: there
// the user's local application data folder is used instead, when its
// volume keeps them, and otherwise the run is refused with the file
// system's name. Its length is checked once the private folder is made
// (temp_dir.cpp), which its short name needs.
#include "platform/win32/internal.h"
#include "platform/win32/test_seams.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <cerrno>

namespace px::win32 {

namespace {

// With its trailing backslash.
std::wstring WithBackslash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  return folder;
}

std::wstring FromCall(TempPathCall call) {
  wchar_t wide[MAX_PATH + 2];
  const ::DWORD length = call(MAX_PATH + 2, wide);
  if (length == 0 || length > MAX_PATH + 1) return {};
  return std::wstring(wide, length);
}

::DWORD WINAPI SystemTempPath(::DWORD length, LPWSTR buffer) { return ::GetTempPathW(length, buffer); }

// GetTempPath2W's folder when the system has it and the folder is there.
std::wstring TemporaryFolder() {
  static const TempPathCall systemCall = [] {
    TempPathCall call;
    FindCall(::GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W", call);
    return call;
  }();
  TempPathCall getTempPath2 = systemCall;
  if constexpr (kTestSeams)
    if (tempPath2Seam) getTempPath2 = tempPath2Seam;
  if (getTempPath2) {
    const std::wstring folder = FromCall(getTempPath2);
    if (!folder.empty() && IsFolder(folder)) return folder;
  }
  return FromCall(SystemTempPath);
}

// FOLDERID_LocalAppData, spelled here: the import library that holds it
// (libuuid) defines every interface's identifier in one object, which
// clashes with oleacc's in programs that link both.
constexpr KNOWNFOLDERID kLocalAppData = {0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};

std::wstring LocalAppData() {
  if constexpr (kTestSeams)
    if (localAppDataSeam) return WithBackslash(localAppDataSeam());
  wchar_t* path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(kLocalAppData, 0, nullptr, &path))) folder = path;
  ::CoTaskMemFree(path);
  return folder.empty() ? folder : WithBackslash(folder);
}

// Whether the volume of `folder` keeps access rules; its file system's name in `fileSystem`.
bool KeepsAcls(const std::wstring& folder, std::wstring& fileSystem) {
  ::DWORD flags = 0;
  if constexpr (kTestSeams) {
    if (volumeSeam) {
      if (!volumeSeam(folder, flags, fileSystem)) return true;
      return (flags & FILE_PERSISTENT_ACLS) != 0;
    }
  }
  // Asked through a handle of the folder: the volume's own device is not
  // opened (its label and serial are not needed).
  ::HANDLE handle = ::CreateFileW(SystemPath(folder).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == ::kInvalidHandle) return true;  // unknown: the folder's own check decides
  wchar_t name[MAX_PATH + 1];
  const bool known = ::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, name, MAX_PATH + 1);
  ::CloseHandle(handle);
  if (!known) return true;
  fileSystem = name;
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

}  // namespace

bool PrivateFolderBase(std::wstring& base) {
  base = TemporaryFolder();
  if (base.empty()) {
    SetErrno(ENOENT, "the system names no temporary folder");
    return false;
  }
  std::wstring fileSystem;
  if (!KeepsAcls(base, fileSystem)) {
    const std::wstring temporary = base;
    const std::wstring local = LocalAppData();
    std::wstring localFileSystem;
    if (local.empty() || !KeepsAcls(local, localFileSystem)) {
      SetErrno(ENOTSUP, "the temporary folder " + Utf8(temporary) + " is on a volume (" + Utf8(fileSystem) +
                            ") that keeps no access rules, and so is the local application data folder");
      return false;
    }
    base = local;
  }
  return true;
}

}  // namespace px::win32
