// File tests and deletion, the wait for a file that is held for a moment,
// and whose files are ours.
#include "platform/win32/internal.h"
#include "platform/win32/test_seams.h"

namespace px {

namespace win32 {

namespace {

constexpr int kBusyTries = 20;
constexpr DWORD kBusyPauseMs = 50;  // 19 pauses: about a second in all

bool IsBusy(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

std::unique_ptr<unsigned char[]> TokenPart(::HANDLE token, TOKEN_INFORMATION_CLASS part) {
  ::DWORD length = 0;
  ::GetTokenInformation(token, part, nullptr, 0, &length);
  if (length == 0) return nullptr;
  auto buffer = std::make_unique<unsigned char[]>(length);
  if (!::GetTokenInformation(token, part, buffer.get(), length, &length)) return nullptr;
  return buffer;
}

}  // namespace

bool RetryWhileBusy(const std::function<bool()>& attempt) {
  for (int tries = 1;; ++tries) {
    if (attempt()) return true;
    const DWORD error = ::GetLastError();
    if (tries == kBusyTries || !IsBusy(error)) {
      ::SetLastError(error);
      return false;
    }
    ::Sleep(kBusyPauseMs);
  }
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

PSID TokenSids::User() const {
  if constexpr (kTestSeams)
    if (tokenSeam.user) return tokenSeam.user;
  return user ? reinterpret_cast<const TOKEN_USER*>(user.get())->User.Sid : nullptr;
}

PSID TokenSids::Owner() const {
  if constexpr (kTestSeams)
    if (tokenSeam.owner) return tokenSeam.owner;
  return owner ? reinterpret_cast<const TOKEN_OWNER*>(owner.get())->Owner : nullptr;
}

TokenSids OurSids() {
  TokenSids sids;
  ::HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return sids;
  sids.user = TokenPart(token, TokenUser);
  sids.owner = TokenPart(token, TokenOwner);
  ::CloseHandle(token);
  return sids;
}

bool IsOurs(PSID sid, const TokenSids& ours) {
  if (!sid) return false;
  for (PSID our : {ours.User(), ours.Owner()})
    if (our && ::EqualSid(sid, our)) return true;
  return false;
}

}  // namespace win32

// As on the layer's other backend, a directory is not a file.
bool FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A file that a scanner holds for a moment is waited for; the reason of a
// failure is left in errno.
bool DeleteFile(const std::string& path) {
  const std::wstring name = win32::SystemPath(path);
  const bool deleted = win32::RetryWhileBusy([&] {
    if (::DeleteFileW(name.c_str())) return true;
    if (::GetLastError() == ERROR_ACCESS_DENIED && win32::IsFolder(name)) ::SetLastError(ERROR_DIRECTORY);
    return false;
  });
  if (!deleted) win32::SetErrnoFrom(::GetLastError());
  return deleted;
}

}  // namespace px
