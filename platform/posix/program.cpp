// The program's texts for whoever started it, its log file, the lock of
// one run at a time and the question of who is in front of it, on POSIX.
#include "platform/posix/internal.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/program.h"

namespace px {

namespace {

// The lock's file in the user's private folder (mode 0700, ours, checked
// with every folder above it by GetTempPath): no other user can create or
// open it, so no one can take the lock first.
const char* const kRunLockName = ".ftpPX.lock";

int Descriptor(FileHandle file) { return static_cast<int>(static_cast<std::intptr_t>(file)); }

// The lock's file, opened (never followed) and checked to be a plain file
// of ours; -1 when there is none.
int OpenRunLockFile() {
  std::vector<char> folder(4096);
  const DWORD length = GetTempPath(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0) {
    if (errno == 0) errno = EACCES;
    return -1;
  }
  const std::string path = std::string(folder.data(), length) + kRunLockName;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat info{};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// The whole file, for writing: record locks are not inherited by the
// processes this one starts, and go with the process.
struct flock WholeFile() {
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return lock;
}

// The descriptor that holds this process's lock: never closed, since
// closing any descriptor of the file would give the lock back.
int runLock = -1;

}  // namespace

std::string ProgramCommandLine() { return {}; }

void ShowProgramText(const std::string& text, bool error) {
  std::FILE* stream = error ? stderr : stdout;
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

FileHandle OpenLogFile(const std::string& path) {
  // Non-blocking for the open only: a FIFO under the name must not hold
  // the run; it is refused below.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) return kNoFile;
  struct stat info{};
  int refusal = 0;
  if (fstat(fd, &info) != 0) {
    refusal = errno;
  } else if (!S_ISREG(info.st_mode)) {
    refusal = EINVAL;
  } else if (info.st_nlink > 1) {
    // A second name of another file, planted where the log is written.
    refusal = EMLINK;
  } else if (fcntl(fd, F_SETFL, O_WRONLY | O_APPEND) != 0) {
    refusal = errno;
  }
  if (refusal != 0) {
    close(fd);
    errno = refusal;
    return kNoFile;
  }
  return FileHandle(fd);
}

bool AppendToFile(FileHandle file, const std::string& bytes) {
  if (file == kNoFile) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(Descriptor(file), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

TRunLock TakeRunLock() {
  if (runLock >= 0) return TRunLock::Taken;
  errno = 0;
  const int fd = OpenRunLockFile();
  if (fd < 0) return TRunLock::Failed;
  struct flock lock = WholeFile();
  if (fcntl(fd, F_SETLK, &lock) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return error == EACCES || error == EAGAIN ? TRunLock::Held : TRunLock::Failed;
  }
  runLock = fd;
  return TRunLock::Taken;
}

// The window of the run that holds the lock would have to come forward by
// its own hand (a request it listens for); the POSIX backend has none.
bool BringRunToFront() { return false; }

bool NobodyInFront() { return false; }

}  // namespace px
