// The test peers' socket calls on POSIX sockets.
#include "tests/support/peer_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace peersocket {

namespace {

// On POSIX a Socket is the descriptor itself, so the cast only changes the type.
int Fd(Socket s) { return static_cast<int>(s); }

// The host and port are given in host byte order and converted with htonl and htons, so callers
// pass plain numbers.
sockaddr_in Address(std::uint32_t host, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(host);
  return address;
}

// Any errno not listed, EINTR included, maps to Other, which is why LastError handles EINTR before
// calling this.
Error FromErrno(int error) {
  switch (error) {
    case 0: return Error::None;
    case EAGAIN: return Error::WouldBlock;
    case EINPROGRESS: return Error::InProgress;
    case ECONNRESET:
    case EPIPE: return Error::Reset;
    case ECONNREFUSED: return Error::Refused;
    default: return Error::Other;
  }
}

}  // namespace

// Every socket is opened close-on-exec, so a program started by exec does not inherit it.
// Non-blocking mode is set at creation when asked for.
Socket OpenStream(bool nonBlocking) {
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
}

// The existing status flags are read first, so adding O_NONBLOCK keeps them.
void SetNonBlocking(Socket s) { fcntl(Fd(s), F_SETFL, fcntl(Fd(s), F_GETFL) | O_NONBLOCK); }

bool Bind(Socket s, std::uint32_t host, std::uint16_t port) {
  const sockaddr_in address = Address(host, port);
  return ::bind(Fd(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool Listen(Socket s, int backlog) { return ::listen(Fd(s), backlog) == 0; }

// SO_REUSEADDR only affects binds made after it is set. Its result is not checked.
void ReuseAddress(Socket s) {
  const int on = 1;
  setsockopt(Fd(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

// Returns the port in host order, or 0 when getsockname fails. After a Bind to port 0, this is the
// port the kernel chose.
std::uint16_t LocalPort(Socket s) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(Fd(s), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

// The peer's address is not collected. accept4 gives the new socket close-on-exec, and
// non-blocking mode when asked, in the same call.
Socket Accept(Socket listener, bool nonBlocking) {
  return ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0));
}

// A non-blocking connect still in progress gives InProgress, which PendingError can settle once
// the socket is writable. A failure with errno 0 is reported as Other, so a failed connect never
// reads as None.
Error Connect(Socket s, std::uint32_t host, std::uint16_t port) {
  const sockaddr_in address = Address(host, port);
  if (::connect(Fd(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return Error::None;
  const Error error = FromErrno(errno);
  return error == Error::None ? Error::Other : error;
}

// Reading SO_ERROR also clears it. A value of 0 maps to None.
Error PendingError(Socket s) {
  int error = 0;
  socklen_t length = sizeof error;
  getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &error, &length);
  return FromErrno(error);
}

// MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, which maps to Reset, instead of
// raising SIGPIPE. It returns the number of bytes sent, or -1 with the cause left for LastError.
long Send(Socket s, const char* data, std::size_t size) { return ::send(Fd(s), data, size, MSG_NOSIGNAL); }

// Returns the number of bytes read, 0 at the peer's orderly close, or -1 with the cause left for
// LastError.
long Receive(Socket s, char* data, std::size_t size) { return ::recv(Fd(s), data, size, 0); }

Error LastError() {
  // An interrupted call is tried again by the callers, as a call that
  // would block is.
  return errno == EINTR ? Error::WouldBlock : FromErrno(errno);
}

// Takes the socket by reference and sets it to kNone, so closing the same variable twice is
// harmless.
void Close(Socket& s) {
  if (s != kNone) ::close(Fd(s));
  s = kNone;
}

void ResetClose(Socket& s) {
  if (s == kNone) return;
  // Lingering on with a zero timeout makes close drop unsent data and send a reset, so the other
  // side sees a reset instead of an orderly end.
  const ::linger noLinger{1, 0};
  setsockopt(Fd(s), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
  Close(s);
}

// Only the sending half is shut: the other side reads end-of-stream while this side can still
// receive.
void ShutdownSending(Socket s) { ::shutdown(Fd(s), SHUT_WR); }

// host is written only on success, in host byte order, as Bind and Connect expect it.
bool ParseAddress(const std::string& text, std::uint32_t& host) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  host = ntohl(address.s_addr);
  return true;
}

int Poll(Watch* watches, std::size_t count, int timeoutMs) {
  std::vector<pollfd> fds(count);
  for (std::size_t i = 0; i < count; ++i) {
    short events = 0;
    if (watches[i].events & kReadable) events |= POLLIN;
    if (watches[i].events & kWritable) events |= POLLOUT;
    // A negative descriptor is skipped by poll itself.
    fds[i] = {watches[i].socket == kNone ? -1 : Fd(watches[i].socket), events, 0};
  }
  int n;
  // Each retry after EINTR waits the full timeout again, so an interrupted wait can last longer
  // than timeoutMs.
  while ((n = ::poll(fds.data(), fds.size(), timeoutMs)) < 0 && errno == EINTR) {
  }
  for (std::size_t i = 0; i < count; ++i) {
    short ready = 0;
    if (fds[i].revents & POLLIN) ready |= kReadable;
    if (fds[i].revents & POLLOUT) ready |= kWritable;
    // poll reports these conditions whatever events were asked for, so kFailed can appear even on
    // a watch that asked for nothing.
    if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) ready |= kFailed;
    // After a timeout (0) or an error (below 0), every ready is cleared, so callers can test ready
    // without checking n.
    watches[i].ready = n > 0 ? ready : 0;
  }
  return n;
}

StopSignal::StopSignal() : handle_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
  if (handle_ != kNone) ::close(Fd(handle_));
}

// Adds 1 to the eventfd counter. Nothing here reads the counter back, so once raised, the handle
// stays readable for every later poll.
void StopSignal::Raise() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(Fd(handle_), &one, sizeof one);
}

bool StopSignal::Raised() const {
  pollfd stop{Fd(handle_), POLLIN, 0};
  // A zero timeout makes this a check that never waits.
  return ::poll(&stop, 1, 0) > 0;
}

// ends[0] is the read end and ends[1] the write end. Unlike the sockets above, the pipe is not
// opened close-on-exec.
bool OpenPipe(Socket ends[2]) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  ends[0] = fds[0];
  ends[1] = fds[1];
  return true;
}

bool ClosePipeEnd(Socket end) { return ::close(Fd(end)) == 0; }

int OpenDescriptorCount() {
  int count = 0;
  // The count includes the descriptor the directory iteration itself holds open.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

bool DescriptorsTaken::Supported() { return true; }

// Lowers the soft descriptor limit, then opens /dev/null until open fails, so no descriptor below
// the limit is left free. If getrlimit or setrlimit fails, nothing is taken, and ok_ stays false
// so the destructor leaves the limit alone.
DescriptorsTaken::DescriptorsTaken(int limit) {
  rlimit saved{};
  if (getrlimit(RLIMIT_NOFILE, &saved) != 0) return;
  savedLimit_ = saved.rlim_cur;
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(limit);
  if (setrlimit(RLIMIT_NOFILE, &tight) != 0) return;
  ok_ = true;
  for (int fd = open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    taken_.push_back(fd);
  }
}

// The taken descriptors are closed first, then the saved soft limit is restored while the current
// hard limit is kept.
DescriptorsTaken::~DescriptorsTaken() {
  for (int fd : taken_) ::close(fd);
  if (!ok_) return;
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  saved.rlim_cur = static_cast<rlim_t>(savedLimit_);
  setrlimit(RLIMIT_NOFILE, &saved);
}

std::uint16_t SystemSocketsHighVersion() { return 0x0101; }

// On POSIX this never reports Wine, so no case is ever skipped for it.
bool RunningUnderWine() { return false; }

bool SkipCaseUnderWine(const std::string&) { return false; }

}  // namespace peersocket
