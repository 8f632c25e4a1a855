// The user's private temporary directory. Windows gives every user one; a
// shared /tmp with fixed file names would let another local user plant or
// swap the program that ftpPX starts. So the directory is
// ${TMPDIR:-/tmp}/ftpPX-<uid>/, made with mode 0700, and one that is not a
// real directory, belongs to someone else or is open to others is refused,
// not repaired.
//
// A private directory is only as safe as the folders above it: whoever may
// rename entries in its base can move the checked directory away and put
// their own in its place. So the base and every folder above it, up to the
// root, must belong to root or to us and must not be writable by others
// unless the sticky bit keeps them from renaming what is not theirs (as
// /tmp is). This holds for the path as written (a symbolic link on the way
// must belong to root or to us) and for the folders it leads to.
#include "platform/posix/internal.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace px {

namespace {

// TMPDIR or /tmp, without slashes at its end ("/" stays).
std::string BaseFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string path = base && *base ? base : "/tmp";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string PrivateTempPath(std::string base) {
  if (base != "/") base += '/';
  return base + "ftpPX-" + std::to_string(geteuid()) + "/";
}

// `directory` without its trailing slash, which would make lstat follow a
// symbolic link.
bool IsPrivateDirectory(const std::string& directory) {
  struct stat info{};
  if (lstat(directory.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 07777 & ~0700) == 0;
}

bool TrustedOwner(uid_t owner) { return owner == 0 || owner == geteuid(); }

// Others cannot replace or rename what this folder holds.
bool IsSafeFolder(const struct stat& info) {
  if (!S_ISDIR(info.st_mode) || !TrustedOwner(info.st_uid)) return false;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

// Every folder from `path` (absolute, without trailing slash) up to the
// root. `written`: the path as given, whose symbolic links are looked at
// themselves; otherwise the path is a resolved one and each folder is
// looked at as it is.
bool IsSafeChain(std::string path, bool written) {
  for (;;) {
    struct stat info{};
    if (lstat(path.empty() ? "/" : path.c_str(), &info) != 0) return false;
    if (S_ISLNK(info.st_mode)) {
      // Where it leads is checked on the resolved path.
      if (!written || !TrustedOwner(info.st_uid)) return false;
    } else if (!IsSafeFolder(info)) {
      return false;
    }
    if (path.empty()) return true;
    path.erase(path.rfind('/'));
  }
}

// The base of the private directory, checked as a whole.
bool IsSafeBase(const std::string& base) {
  std::string written;
  if (base.front() != '/') {
    char* here = getcwd(nullptr, 0);
    if (!here) return false;
    written = here;
    std::free(here);
  }
  // One slash between the names, none at the end.
  for (char c : "/" + base) {
    if (c != '/' || written.empty() || written.back() != '/') written += c;
  }
  while (!written.empty() && written.back() == '/') written.pop_back();
  char* resolved = realpath(base.c_str(), nullptr);
  if (!resolved) return false;
  std::string real = resolved;
  std::free(resolved);
  if (real == "/") real.clear();
  return IsSafeChain(written, true) && IsSafeChain(real, false);
}

// The directory, or 0.
DWORD PrivateDirectory(DWORD bufferLength, char* buffer) {
  const std::string base = BaseFolder();
  const std::string path = PrivateTempPath(base);
  if (!buffer || path.size() + 1 > bufferLength) return 0;
  if (!IsSafeBase(base)) return 0;
  const std::string directory = path.substr(0, path.size() - 1);
  if (mkdir(directory.c_str(), 0700) == 0) {
    // The umask may have taken rights away; the owner needs all three.
    if (chmod(directory.c_str(), 0700) != 0) return 0;
  } else if (errno != EEXIST) {
    return 0;
  }
  if (!IsPrivateDirectory(directory)) return 0;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

}  // namespace

// A refusal is the directory's state (someone else's, open to others), not
// the errno its last look left; a success leaves errno as it was.
DWORD GetTempPath(DWORD bufferLength, char* buffer) {
  const int before = errno;
  const DWORD length = PrivateDirectory(bufferLength, buffer);
  errno = length == 0 ? 0 : before;
  return length;
}

}  // namespace px
