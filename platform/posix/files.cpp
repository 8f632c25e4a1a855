// File tests and deletion, the one open of a regular file that follows no
// link, and the files opened to check and start a downloaded program.
#include "platform/posix/internal.h"

#include <sys/stat.h>

#include <cerrno>

namespace px {

// As on Windows, a directory is not a file.
bool FileExists(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

int posix::OpenRegularFile(const std::string& path, int flags, mode_t mode,
                           const std::function<int(int fd, const struct stat&)>& refuse) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for its other end; a
  // plain file does not care.
  const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return -1;
  struct stat info{};
  int error = 0;
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = EINVAL;  // a FIFO, a device, a folder
  } else {
    error = refuse(fd, info);
  }
  if (error == 0) return fd;
  close(fd);
  errno = error;  // for the caller's report
  return -1;
}

namespace {

FileHandle OpenPlainFile(const std::string& path, bool ours) {
  const int fd = posix::OpenRegularFile(path, O_RDONLY, 0, [ours](int, const struct stat& info) {
    return ours && info.st_uid != geteuid() ? EPERM : 0;
  });
  return fd < 0 ? kNoFile : FileHandle(fd);
}

}  // namespace

FileHandle OpenFileForReading(const std::string& path) { return OpenPlainFile(path, false); }

FileHandle OpenFileToRun(const std::string& path) { return OpenPlainFile(path, true); }

long long ReadFile(FileHandle file, void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t got = read(posix::Descriptor(file), buffer, count);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

bool GetFileSize(FileHandle file, std::uint64_t& size) {
  struct stat info{};
  if (fstat(posix::Descriptor(file), &info) != 0) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool SameFile(FileHandle a, FileHandle b) {
  struct stat first{}, second{};
  return fstat(posix::Descriptor(a), &first) == 0 && fstat(posix::Descriptor(b), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool CloseFile(FileHandle file) { return file != kNoFile && close(posix::Descriptor(file)) == 0; }

}  // namespace px
