// The file stream that a download is written to. Receive moves socket data
// into a pipe with splice(2) and Keep sends it on from there into the file,
// so the bytes never pass through user space; kept bytes wait in the pipe
// and go to the file in one splice per receive rather than one per block.
// Where splice is not supported it falls back to recv + write through a
// buffer.
#include "platform/posix/internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base.h"
#include "platform/system.h"

namespace px {

namespace {
constexpr int kPipeSize = 1 << 20;
constexpr std::size_t kCopyBlock = 1 << 20;

std::string WriteErrorText(int error) { return std::string("Stream write error. ") + std::strerror(error); }
}  // namespace

struct TFileStream::Impl {
  int fd = -1;
  int pipeRead = -1;
  int pipeWrite = -1;
  std::size_t pipeCapacity = 0;
  bool spliceWorks = true;
  // The pipe holds `kept` bytes bound for the file, then `taken` bytes of
  // the last receive that are not kept yet. Without splice the last
  // receive sits in `block`, from `blockAt` on.
  std::size_t kept = 0;
  std::size_t taken = 0;
  std::vector<char> block;
  std::size_t blockAt = 0;
  std::size_t blockEnd = 0;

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
    // A large pipe lets one receive take a whole batch; where the system
    // refuses the size, the pipe's own is used.
    const int capacity = fcntl(pipeWrite, F_SETPIPE_SZ, kPipeSize);
    pipeCapacity = static_cast<std::size_t>(capacity > 0 ? capacity : fcntl(pipeWrite, F_GETPIPE_SZ));
    return true;
  }

  void ClosePipe() {
    for (int* end : {&pipeRead, &pipeWrite}) {
      if (*end >= 0) ::close(*end);
      *end = -1;
    }
  }

  // Writes the kept bytes and drops the rest of the last receive: the pipe
  // is then empty (a pipe holding dropped bytes is replaced).
  void Settle() {
    DrainPipe();
    if (taken > 0) {
      ClosePipe();
      taken = 0;
    }
    blockAt = blockEnd;
  }

  // Moves the kept bytes from the pipe into the file.
  void DrainPipe() {
    while (kept > 0) {
      const ssize_t moved = splice(pipeRead, nullptr, fd, nullptr, kept, SPLICE_F_MOVE);
      if (moved > 0) {
        kept -= static_cast<std::size_t>(moved);
        continue;
      }
      if (moved < 0 && errno == EINTR) continue;
      if (moved < 0 && (errno == EINVAL || errno == ENOSYS)) {
        // The file system takes no splice: copy what the pipe holds, and
        // receive by copying from now on.
        spliceWorks = false;
        CopyPipe();
        return;
      }
      throw EWriteError(WriteErrorText(moved < 0 ? errno : EIO));
    }
  }

  void CopyPipe() {
    std::vector<char> buffer(65536);
    while (kept > 0) {
      const ssize_t got = ::read(pipeRead, buffer.data(), std::min(kept, buffer.size()));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw EWriteError(WriteErrorText(got < 0 ? errno : EIO));
      WriteAll(buffer.data(), static_cast<std::size_t>(got));
      kept -= static_cast<std::size_t>(got);
    }
  }

  int ReceiveByCopy(SOCKET s, int maxBytes) {
    block.resize(kCopyBlock);
    const int got = recv(s, block.data(), static_cast<int>(std::min(static_cast<std::size_t>(maxBytes), kCopyBlock)), 0);
    blockAt = 0;
    blockEnd = got > 0 ? static_cast<std::size_t>(got) : 0;
    return got;
  }

  int ReceiveBySplice(int socket, int maxBytes) {
    const std::size_t wanted = std::min(static_cast<std::size_t>(maxBytes), pipeCapacity);
    // The pipe must have room for the whole request: a full pipe would
    // answer "try again" like an empty socket.
    if (pipeCapacity - kept < wanted) DrainPipe();
    ssize_t got;
    do {
      got = splice(socket, nullptr, pipeWrite, nullptr, wanted, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    } while (got < 0 && errno == EINTR);
    const int error = errno;
    if (got < 0 && (error == EINVAL || error == ENOSYS)) {
      // This socket takes no splice: receive by copying from now on.
      spliceWorks = false;
      DrainPipe();
      return ReceiveByCopy(socket, maxBytes);
    }
    // The same re-enabling of FD_READ as a receive.
    posix::NoteReceive(socket, false, got < 0 ? SOCKET_ERROR : static_cast<int>(got), static_cast<int>(wanted));
    if (got > 0) {
      taken = static_cast<std::size_t>(got);
      return static_cast<int>(got);
    }
    // Nothing more for now, or the end: the file catches up meanwhile.
    DrainPipe();
    if (got < 0) return posix::FailFromErrno(error);
    if (int reset = posix::StoredReceiveError(socket)) return posix::Fail(reset);
    return 0;
  }
};

// Whatever has the name is removed first and the file is then created
// exclusively: a symbolic link (dangling or not), a hard link or a FIFO
// planted under the name is never followed, written through or waited on.
// Should something be planted again in between, the exclusive creation
// fails and nothing is written.
TFileStream::TFileStream(const std::string& fileName) : impl_(new Impl) {
  // What cannot be removed (a folder, no rights) makes the creation fail
  // with its own reason.
  ::unlink(fileName.c_str());
  impl_->fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (impl_->fd < 0) {
    const int error = errno;
    delete impl_;
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(error));
  }
}

TFileStream::~TFileStream() {
  // What was kept still reaches the file when a failure ends the receiving
  // early; a write error here has nobody left to tell.
  try {
    impl_->Settle();
  } catch (const EWriteError&) {
  }
  impl_->ClosePipe();
  if (impl_->fd >= 0) ::close(impl_->fd);
  delete impl_;
}

void TFileStream::Write(const void* data, std::size_t count) {
  impl_->Settle();
  impl_->WriteAll(static_cast<const char*>(data), count);
}

int TFileStream::Receive(SOCKET s, int maxBytes) {
  if (!posix::SocketsStarted()) return SOCKET_ERROR;
  if (maxBytes < 0) return posix::Fail(WSAEINVAL);
  if (maxBytes == 0) return 0;
  if (impl_->taken > 0 || impl_->blockAt < impl_->blockEnd) impl_->Settle();  // the last receive's rest was not kept
  if (!impl_->spliceWorks || !impl_->MakePipe()) return impl_->ReceiveByCopy(s, maxBytes);
  if (s > static_cast<SOCKET>(INT32_MAX)) return posix::Fail(WSAENOTSOCK);
  return impl_->ReceiveBySplice(static_cast<int>(s), maxBytes);
}

void TFileStream::Keep(std::size_t count) {
  if (impl_->pipeRead >= 0 && impl_->taken > 0) {
    count = std::min(count, impl_->taken);
    impl_->taken -= count;
    impl_->kept += count;
    return;
  }
  count = std::min(count, impl_->blockEnd - impl_->blockAt);
  impl_->WriteAll(impl_->block.data() + impl_->blockAt, count);
  impl_->blockAt += count;
}

void TFileStream::Flush() { impl_->Settle(); }

}  // namespace px
