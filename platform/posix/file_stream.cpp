// The system part of the file stream that a download is written to.
// ReceiveFrom moves socket data into the file with splice(2) through a pipe,
// so the bytes never pass through user space; where splice is not supported
// it falls back to recv + write through a 64 KiB buffer.
#include "platform/posix/internal.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base.h"
#include "platform/system.h"

namespace px::backend {

namespace {
constexpr int kPipeSize = 1 << 20;
constexpr std::size_t kCopyBlock = 65536;

std::string WriteErrorText(int error) { return std::string("Stream write error. ") + std::strerror(error); }
}  // namespace

struct StreamFile {
  int fd = -1;
  int pipeRead = -1;
  int pipeWrite = -1;
  bool spliceWorks = true;
  std::vector<char> block;

  explicit StreamFile(int opened) : fd(opened) {}
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;
  ~StreamFile() {
    for (int open : {fd, pipeRead, pipeWrite}) {
      if (open >= 0) ::close(open);
    }
  }

  void WriteAll(const char* data, std::size_t count) {
    while (count > 0) {
      const ssize_t written = ::write(fd, data, count);
      if (written < 0) {
        if (errno == EINTR) continue;
        throw EWriteError(WriteErrorText(errno));
      }
      data += written;
      count -= static_cast<std::size_t>(written);
    }
  }

  bool MakePipe() {
    if (pipeRead >= 0) return true;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    pipeRead = ends[0];
    pipeWrite = ends[1];
    // A large pipe lets one receive take up to 1 MiB; where the system
    // refuses the size, receives take what the pipe's own size allows.
    fcntl(pipeWrite, F_SETPIPE_SZ, kPipeSize);
    return true;
  }

  // Moves `count` bytes that wait in the pipe into the file.
  void DrainPipe(std::size_t count) {
    while (count > 0) {
      const ssize_t moved = splice(pipeRead, nullptr, fd, nullptr, count, SPLICE_F_MOVE);
      if (moved > 0) {
        count -= static_cast<std::size_t>(moved);
        continue;
      }
      if (moved < 0 && errno == EINTR) continue;
      if (moved < 0 && (errno == EINVAL || errno == ENOSYS)) {
        // The file system takes no splice: copy what the pipe holds.
        spliceWorks = false;
        CopyPipe(count);
        return;
      }
      throw EWriteError(WriteErrorText(moved < 0 ? errno : EIO));
    }
  }

  void CopyPipe(std::size_t count) {
    block.resize(kCopyBlock);
    while (count > 0) {
      const ssize_t got = ::read(pipeRead, block.data(), std::min(count, block.size()));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw EWriteError(WriteErrorText(got < 0 ? errno : EIO));
      WriteAll(block.data(), static_cast<std::size_t>(got));
      count -= static_cast<std::size_t>(got);
    }
  }

  int ReceiveByCopy(SOCKET s, int maxBytes) {
    block.resize(kCopyBlock);
    const int got = recv(s, block.data(), std::min(maxBytes, static_cast<int>(block.size())), 0);
    if (got > 0) WriteAll(block.data(), static_cast<std::size_t>(got));
    return got;
  }
};

void StreamFileDeleter::operator()(StreamFile* file) const { delete file; }

void RemoveName(const std::string& path) { ::unlink(path.c_str()); }

StreamFilePtr CreateFileExclusively(const std::string& path, std::string& reason) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  return StreamFilePtr(new StreamFile(fd));
}

void WriteToFile(StreamFile& file, const void* data, std::size_t count) {
  file.WriteAll(static_cast<const char*>(data), count);
}

void SeekFile(StreamFile& file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX) || ::lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    throw EWriteError(WriteErrorText(errno == 0 ? EINVAL : errno));
  }
}

int ReceiveIntoFile(StreamFile& file, SOCKET s, int maxBytes) {
  if (!file.spliceWorks || !file.MakePipe()) return file.ReceiveByCopy(s, maxBytes);
  if (s > static_cast<SOCKET>(INT32_MAX)) return posix::Fail(WSAENOTSOCK);
  const int fd = static_cast<int>(s);

  ssize_t got;
  do {
    got = splice(fd, nullptr, file.pipeWrite, nullptr, static_cast<std::size_t>(maxBytes),
                 SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
  } while (got < 0 && errno == EINTR);
  const int error = errno;
  if (got < 0 && (error == EINVAL || error == ENOSYS)) {
    file.spliceWorks = false;
    return file.ReceiveByCopy(s, maxBytes);
  }
  // The same re-enabling of FD_READ as a receive.
  posix::NoteReceive(fd, false, got < 0 ? SOCKET_ERROR : static_cast<int>(got), maxBytes);
  if (got < 0) return posix::FailFromErrno(error);
  if (got == 0) {
    if (int reset = posix::StoredReceiveError(fd)) return posix::Fail(reset);
    return 0;
  }
  file.DrainPipe(static_cast<std::size_t>(got));
  return static_cast<int>(got);
}

}  // namespace px::backend
