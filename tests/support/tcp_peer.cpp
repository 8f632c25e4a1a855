#include "tests/support/tcp_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

namespace {

// How long a test waits for the peer before it gives up: a guard against a
// hanging test, not a measure of speed.
constexpr auto kHangGuard = std::chrono::seconds(30);

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

std::uint16_t LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

int LoopbackListener(int backlog) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("test peer: no socket");
  const sockaddr_in address = Loopback(0);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    throw std::runtime_error("test peer: cannot listen on loopback");
  }
  return fd;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

PeerStep Send(std::string bytes) { return {PeerStep::Kind::Send, std::move(bytes)}; }
PeerStep Pause(int milliseconds) { return {PeerStep::Kind::Pause, {}, milliseconds}; }
PeerStep AwaitReceived(std::string text) { return {PeerStep::Kind::AwaitReceived, std::move(text)}; }
PeerStep Close() { return {PeerStep::Kind::Close, {}}; }
PeerStep Reset() { return {PeerStep::Kind::Reset, {}}; }

const char* ToString(PeerEnd end) {
  switch (end) {
    case PeerEnd::Open:
      return "open";
    case PeerEnd::ClosedByScript:
      return "closed by the script";
    case PeerEnd::ClosedByOther:
      return "closed by the other side";
    case PeerEnd::ResetByOther:
      return "reset by the other side";
  }
  return "?";
}

TcpPeer::TcpPeer(std::vector<PeerStep> script, Reading reading) : TcpPeer(std::move(script), reading, 0) {}

std::unique_ptr<TcpPeer> TcpPeer::Connecting(std::uint16_t port, std::vector<PeerStep> script) {
  return std::unique_ptr<TcpPeer>(new TcpPeer(std::move(script), Reading::Yes, port));
}

TcpPeer::TcpPeer(std::vector<PeerStep> script, Reading reading, std::uint16_t connectTo)
    : script_(std::move(script)), reading_(reading) {
  stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (connectTo == 0) {
    listener_ = LoopbackListener(1);
    port_ = LocalPort(listener_);
  }
  thread_ = std::thread([this, connectTo] { Run(connectTo); });
}

TcpPeer::~TcpPeer() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = write(stopFd_, &one, sizeof one);
  thread_.join();
  if (connection_ >= 0) close(connection_);
  if (listener_ >= 0) close(listener_);
  close(stopFd_);
}

std::string TcpPeer::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool TcpPeer::WaitForReceived(const std::string& text) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kHangGuard, [&] { return received_.find(text) != std::string::npos || ended_; });
  return received_.find(text) != std::string::npos;
}

bool TcpPeer::WaitForReceivedBytes(std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kHangGuard, [&] { return received_.size() >= count || ended_; });
  return received_.size() >= count;
}

PeerEnd TcpPeer::WaitForEnd() {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kHangGuard, [&] { return ended_; });
  return end_;
}

std::uint16_t TcpPeer::ConnectionPort() const {
  std::lock_guard lock(mutex_);
  return connectionPort_;
}

bool TcpPeer::Stopping() const {
  pollfd stop{stopFd_, POLLIN, 0};
  return poll(&stop, 1, 0) > 0;
}

void TcpPeer::Run(std::uint16_t connectTo) {
  if (connectTo == 0) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    if (fds[1].revents) return;
    connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  } else {
    connection_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(connectTo);
    if (connect(connection_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(connection_);
      connection_ = -1;
    }
  }
  if (connection_ < 0) {
    Finish(PeerEnd::ClosedByOther);
    return;
  }
  SetNonBlocking(connection_);
  {
    std::lock_guard lock(mutex_);
    connectionPort_ = LocalPort(connection_);
  }
  if (!RunScript()) return;
  while (Pump(-1)) {
  }
}

bool TcpPeer::RunScript() {
  for (const PeerStep& step : script_) {
    switch (step.kind) {
      case PeerStep::Kind::Send:
        if (!SendAll(step.bytes)) return false;
        break;
      case PeerStep::Kind::Pause: {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.milliseconds);
        for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
          if (!Pump(static_cast<int>(left) + 1)) return false;
        }
        break;
      }
      case PeerStep::Kind::AwaitReceived:
        for (;;) {
          {
            std::lock_guard lock(mutex_);
            if (received_.find(step.bytes) != std::string::npos) break;
          }
          if (!Pump(-1)) return false;
        }
        break;
      case PeerStep::Kind::Close:
        // Unread input would turn the close into a reset: take it first.
        Pump(0);
        Finish(PeerEnd::ClosedByScript);
        return false;
      case PeerStep::Kind::Reset: {
        const ::linger noLinger{1, 0};
        setsockopt(connection_, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
        Finish(PeerEnd::ClosedByScript);
        return false;
      }
    }
  }
  return true;
}

bool TcpPeer::SendAll(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const short events = reading_ == Reading::Yes ? POLLOUT | POLLIN : POLLOUT;
    pollfd fds[2] = {{connection_, events, 0}, {stopFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents) return false;
    if ((fds[0].revents & POLLIN) && !Pump(0)) return false;
    if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
      const ssize_t n = send(connection_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        Finish(errno == ECONNRESET || errno == EPIPE ? PeerEnd::ResetByOther : PeerEnd::ClosedByOther);
        return false;
      }
    }
  }
  return true;
}

bool TcpPeer::Pump(int milliseconds) {
  pollfd fds[2] = {{connection_, static_cast<short>(reading_ == Reading::Yes ? POLLIN : 0), 0},
                   {stopFd_, POLLIN, 0}};
  if (poll(fds, 2, milliseconds) < 0) return errno == EINTR;
  if (fds[1].revents) return false;
  if (reading_ == Reading::No) return !(fds[0].revents & (POLLHUP | POLLERR));
  if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(connection_, buffer, sizeof buffer, 0);
    if (n > 0) {
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(n));
      changed_.notify_all();
      continue;
    }
    if (n == 0) {
      Finish(PeerEnd::ClosedByOther);
      return false;
    }
    if (errno == EAGAIN || errno == EINTR) return true;
    Finish(errno == ECONNRESET ? PeerEnd::ResetByOther : PeerEnd::ClosedByOther);
    return false;
  }
}

void TcpPeer::Finish(PeerEnd end) {
  // The peer's own socket goes at once, so that counting descriptors shows
  // only those of the side under test.
  if (connection_ >= 0) close(connection_);
  connection_ = -1;
  std::lock_guard lock(mutex_);
  if (ended_) return;
  end_ = end;
  ended_ = true;
  changed_.notify_all();
}

BackloggedListener::BackloggedListener() {
  // With a backlog of 0 the accept queue holds one connection; the kernel
  // drops the SYN of every further one while it is full.
  listener_ = LoopbackListener(0);
  port_ = LocalPort(listener_);
  const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(port_);
  if (connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(filler);
    close(listener_);
    throw std::runtime_error("test peer: cannot fill the accept queue");
  }
  fillers_.push_back(filler);
}

BackloggedListener::~BackloggedListener() {
  for (int fd : fillers_) close(fd);
  close(listener_);
}

std::uint16_t UnusedPort() {
  const int fd = LoopbackListener(1);
  const std::uint16_t port = LocalPort(fd);
  close(fd);
  return port;
}

int OpenDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace testsupport
