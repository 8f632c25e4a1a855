// The user's private temporary directory. Windows gives every user one; a
// shared /tmp with fixed file names would let another local user plant or
// swap the program that ftpPX starts. So the directory is
// ${TMPDIR:-/tmp}/ftpPX-<uid>/, made with mode 0700, and one that is not a
// real directory, belongs to someone else or is open to others is refused,
// not repaired.
#include "platform/posix/internal.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace px {

namespace {

std::string PrivateTempPath() {
  const char* base = std::getenv("TMPDIR");
  std::string path = base && *base ? base : "/tmp";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path != "/") path += '/';
  return path + "ftpPX-" + std::to_string(geteuid()) + "/";
}

// `directory` without its trailing slash, which would make lstat follow a
// symbolic link.
bool IsPrivateDirectory(const std::string& directory) {
  struct stat info{};
  if (lstat(directory.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 07777 & ~0700) == 0;
}

}  // namespace

DWORD GetTempPath(DWORD bufferLength, char* buffer) {
  const std::string path = PrivateTempPath();
  if (!buffer || path.size() + 1 > bufferLength) return 0;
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

}  // namespace px
