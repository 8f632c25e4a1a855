// File tests and deletion.
#include "platform/posix/internal.h"

#include <sys/stat.h>

namespace px {

// As on Windows, a directory is not a file.
bool FileExists(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

}  // namespace px
