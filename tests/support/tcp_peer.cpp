/*
 * Provides a scripted TCP peer for tests. Each TcpPeer owns a thread that either accepts one
 * connection on a loopback listener or connects to a given loopback port. The thread then plays
 * the PeerStep script and keeps reading until the connection ends or the peer is stopped. That
 * thread writes received_, end_ and connectionPort_ under mutex_ and signals changed_, so the test
 * thread's Wait calls wake. The destructor raises stop_, which every poll in the thread watches,
 * and then joins the thread. BackloggedListener fills an accept queue, and UnusedPort returns a
 * port nothing listens on.
 */
#include "tests/support/tcp_peer.h"

#include <chrono>
#include <stdexcept>

#include "tests/support/hang_guard.h"

namespace testsupport {

namespace ps = peersocket;

namespace {

// How long a test waits for the peer before it gives up: a guard against a
// hanging test, not a measure of speed.
constexpr auto kHangGuard = std::chrono::milliseconds(kHangGuardMs);

// Port 0 lets the kernel choose the port. On a bind or listen failure the socket is closed before
// throwing, so a failed setup keeps no descriptor.
ps::Socket LoopbackListener(int backlog, std::uint32_t host = ps::kLoopback, std::uint16_t port = 0) {
  ps::Socket s = ps::OpenStream();
  if (s == ps::kNone) throw std::runtime_error("test peer: no socket");
  if (!ps::Bind(s, host, port) || !ps::Listen(s, backlog)) {
    ps::Close(s);
    throw std::runtime_error("test peer: cannot listen on loopback");
  }
  return s;
}

}  // namespace

// Only Pause sets milliseconds, and only Send and AwaitReceived carry bytes.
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

// Under Wine the expected end after a reset is ClosedByOther; elsewhere it is ResetByOther.
PeerEnd ResetAsSeenByPeer() { return ps::RunningUnderWine() ? PeerEnd::ClosedByOther : PeerEnd::ResetByOther; }

TcpPeer::TcpPeer(std::vector<PeerStep> script, Reading reading) : TcpPeer(std::move(script), reading, 0) {}

std::unique_ptr<TcpPeer> TcpPeer::Connecting(std::uint16_t port, std::vector<PeerStep> script) {
  return std::unique_ptr<TcpPeer>(new TcpPeer(std::move(script), Reading::Yes, port));
}

// A connectTo of 0 means listening. The listener is made and port_ is set before the thread
// starts, so Port() is usable as soon as the constructor returns. The thread is started last,
// after every member it reads has been initialised.
TcpPeer::TcpPeer(std::vector<PeerStep> script, Reading reading, std::uint16_t connectTo)
    : script_(std::move(script)), reading_(reading) {
  if (connectTo == 0) {
    listener_ = LoopbackListener(1);
    port_ = ps::LocalPort(listener_);
  }
  thread_ = std::thread([this, connectTo] { Run(connectTo); });
}

TcpPeer::~TcpPeer() {
  // Raising stop_ first wakes a thread blocked in poll. Joining before the sockets are closed
  // keeps the thread from using a closed descriptor.
  stop_.Raise();
  thread_.join();
  ps::Close(connection_);
  ps::Close(listener_);
}

std::string TcpPeer::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// Waits up to kHangGuard for the text or for the end of the connection. The result reads received_
// again, so text that arrived just before the end still counts.
bool TcpPeer::WaitForReceived(const std::string& text) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kHangGuard, [&] { return received_.find(text) != std::string::npos || ended_; });
  return received_.find(text) != std::string::npos;
}

// Like WaitForReceived, but for a byte count: for example, a count of 0 returns true at once.
bool TcpPeer::WaitForReceivedBytes(std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kHangGuard, [&] { return received_.size() >= count || ended_; });
  return received_.size() >= count;
}

// If kHangGuard passes without an end, end_ is returned as it stands.
PeerEnd TcpPeer::WaitForEnd() {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kHangGuard, [&] { return ended_; });
  return end_;
}

std::uint16_t TcpPeer::ConnectionPort() const {
  std::lock_guard lock(mutex_);
  return connectionPort_;
}

bool TcpPeer::Stopping() const { return stop_.Raised(); }

// In the listening case the thread waits for a connection or for stop, and a stop before any
// connection returns without calling Finish. Any connect or accept failure is reported as
// ClosedByOther. The socket is made non-blocking afterwards, which the Send and Receive loops
// below rely on.
void TcpPeer::Run(std::uint16_t connectTo) {
  if (connectTo == 0) {
    ps::Watch watches[2] = {{listener_, ps::kReadable}, {stop_.Handle(), ps::kReadable}};
    ps::Poll(watches, 2, -1);
    if (watches[1].ready) return;
    connection_ = ps::Accept(listener_);
  } else {
    connection_ = ps::OpenStream();
    if (connection_ != ps::kNone && ps::Connect(connection_, ps::kLoopback, connectTo) != ps::Error::None) {
      ps::Close(connection_);
    }
  }
  if (connection_ == ps::kNone) {
    Finish(PeerEnd::ClosedByOther);
    return;
  }
  ps::SetNonBlocking(connection_);
  {
    std::lock_guard lock(mutex_);
    connectionPort_ = ps::LocalPort(connection_);
  }
  // RunScript returns false once the connection has ended or stop was raised. Otherwise the thread
  // keeps reading until either happens.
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
      // The peer keeps reading during the pause so the other side's sends do not stall. Each poll
      // waits at most the remaining time plus 1 ms: with 0.4 ms left, the truncated value is 0,
      // and the extra millisecond stops the loop from spinning.
      case PeerStep::Kind::Pause: {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.milliseconds);
        for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
          if (!Pump(static_cast<int>(left) + 1)) return false;
        }
        break;
      }
      // The text is checked before each blocking read, so text that arrived during earlier steps
      // is matched without waiting.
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
      // ResetClose already sets connection_ to kNone, so the Close inside Finish does nothing.
      case PeerStep::Kind::Reset:
        ps::ResetClose(connection_);
        Finish(PeerEnd::ClosedByScript);
        return false;
    }
  }
  return true;
}

// While waiting to write, it also drains input when reading is on, so two sides both sending large
// amounts cannot stall each other on full buffers. kFailed also leads to a send, so the error
// comes back through Send's result. A stop or poll error returns false without calling Finish.
bool TcpPeer::SendAll(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const short events = reading_ == Reading::Yes ? ps::kWritable | ps::kReadable : ps::kWritable;
    ps::Watch watches[2] = {{connection_, events}, {stop_.Handle(), ps::kReadable}};
    if (ps::Poll(watches, 2, -1) < 0) return false;
    if (watches[1].ready) return false;
    if ((watches[0].ready & ps::kReadable) && !Pump(0)) return false;
    if (watches[0].ready & (ps::kWritable | ps::kFailed)) {
      const long n = ps::Send(connection_, bytes.data() + sent, bytes.size() - sent);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0) {
        const ps::Error error = ps::LastError();
        if (error == ps::Error::WouldBlock) continue;
        Finish(error == ps::Error::Reset ? PeerEnd::ResetByOther : PeerEnd::ClosedByOther);
        return false;
      }
    }
  }
  return true;
}

// Polls once with the given timeout, then reads until WouldBlock. Each chunk is appended under the
// lock and announced on changed_. It returns true while the connection is still usable. With
// Reading::No, nothing is read and only a failure ends it.
bool TcpPeer::Pump(int milliseconds) {
  ps::Watch watches[2] = {{connection_, static_cast<short>(reading_ == Reading::Yes ? ps::kReadable : 0)},
                          {stop_.Handle(), ps::kReadable}};
  if (ps::Poll(watches, 2, milliseconds) < 0) return false;
  if (watches[1].ready) return false;
  if (reading_ == Reading::No) return !(watches[0].ready & ps::kFailed);
  if (!(watches[0].ready & (ps::kReadable | ps::kFailed))) return true;
  char buffer[65536];
  for (;;) {
    const long n = ps::Receive(connection_, buffer, sizeof buffer);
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
    const ps::Error error = ps::LastError();
    if (error == ps::Error::WouldBlock) return true;
    Finish(error == ps::Error::Reset ? PeerEnd::ResetByOther : PeerEnd::ClosedByOther);
    return false;
  }
}

// Only the first end is recorded, and later calls just find connection_ already set to kNone. The
// socket is closed before the lock is taken.
void TcpPeer::Finish(PeerEnd end) {
  // The peer's own socket goes at once, so that counting descriptors shows
  // only those of the side under test.
  ps::Close(connection_);
  std::lock_guard lock(mutex_);
  if (ended_) return;
  end_ = end;
  ended_ = true;
  changed_.notify_all();
}

// The address must be IPv4 text, or the constructor throws. port_ is read back before the filler
// connects, so a port of 0 works too. The filler's connect completes into the single queue slot
// and is never accepted, so later connects to port_ stay pending.
BackloggedListener::BackloggedListener(const std::string& address, std::uint16_t port) {
  std::uint32_t host = ps::kLoopback;
  if (!ps::ParseAddress(address, host)) throw std::runtime_error("test peer: not an address: " + address);
  // With a backlog of 0 the accept queue holds one connection; the kernel
  // drops the SYN of every further one while it is full.
  listener_ = LoopbackListener(0, host, port);
  port_ = ps::LocalPort(listener_);
  ps::Socket filler = ps::OpenStream();
  if (filler == ps::kNone || ps::Connect(filler, host, port_) != ps::Error::None) {
    ps::Close(filler);
    ps::Close(listener_);
    throw std::runtime_error("test peer: cannot fill the accept queue");
  }
  fillers_.push_back(filler);
}

BackloggedListener::~BackloggedListener() {
  // The fillers are closed before the listener they are queued on.
  for (ps::Socket& s : fillers_) ps::Close(s);
  ps::Close(listener_);
}

// The port is free only when it is returned: the listener is closed at once, and nothing holds the
// port afterwards.
std::uint16_t UnusedPort() {
  ps::Socket s = LoopbackListener(1);
  const std::uint16_t port = ps::LocalPort(s);
  ps::Close(s);
  return port;
}

int OpenDescriptorCount() { return ps::OpenDescriptorCount(); }

}  // namespace testsupport
