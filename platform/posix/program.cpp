// The program's texts for whoever started it, its log file, the lock of
// one run at a time and the question of who is in front of it, on POSIX.
#include "platform/posix/internal.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/language.h"
#include "platform/program.h"

namespace px {

namespace {

// The descriptor that holds this process's lock, open until the process
// ends. It is close-on-exec: a started installer does not keep it.
int runLock = -1;

}  // namespace

// The lock is the user's private folder itself (mode 0700, ours, checked
// with every folder above it by GetTempPath), locked with flock: no other
// user can open it, so no one can take the lock first, and nothing is put
// in the folder for it. -1 when the folder cannot be had.
int posix::OpenPrivateFolder() {
  std::vector<char> folder(4096);
  const DWORD length = GetTempPath(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0) {
    if (errno == 0) errno = EACCES;
    return -1;
  }
  // Without the trailing slash, so that a link is not followed.
  const std::string path(folder.data(), length - 1);
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info{};
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

int posix::RunLockFolder() { return runLock; }

std::string ProgramCommandLine() { return {}; }

void ShowProgramText(const std::string& text, bool error) {
  std::FILE* stream = error ? stderr : stdout;
  std::fputs(ConsoleText(text).c_str(), stream);
  std::fflush(stream);
}

FileHandle OpenLogFile(const std::string& path) {
  // Non-blocking for the open only: a FIFO under the name must not hold
  // the run.
  const int fd = posix::OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, 0600, [](int opened, const struct stat& info) {
    // A second name of another file, planted where the log is written.
    if (info.st_nlink > 1) return EMLINK;
    return fcntl(opened, F_SETFL, O_WRONLY | O_APPEND) != 0 ? errno : 0;
  });
  return fd < 0 ? kNoFile : FileHandle(fd);
}

bool AppendToFile(FileHandle file, const std::string& bytes) {
  if (file == kNoFile) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(posix::Descriptor(file), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

TRunLock TakeRunLock() {
  if (runLock >= 0) return TRunLock::Taken;
  errno = 0;
  const int fd = posix::OpenPrivateFolder();
  if (fd < 0) return TRunLock::Failed;
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return error == EWOULDBLOCK ? TRunLock::Held : TRunLock::Failed;
  }
  runLock = fd;
  return TRunLock::Taken;
}

bool NobodyInFront() { return false; }

}  // namespace px
