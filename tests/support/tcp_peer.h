// A scriptable TCP peer on loopback for the socket component's tests.
//
//   using namespace testsupport;
//   TcpPeer peer({Send("22"), Pause(30), Send("0 Ready\r\n"), AwaitReceived("QUIT\r\n"), Close()});
//   link.Host = "127.0.0.1"; link.Port = peer.Port(); link.Connect(); ...
//   EXPECT_EQ(peer.WaitForEnd(), PeerEnd::ClosedByScript);
//   EXPECT_EQ(peer.Received(), "QUIT\r\n");
//
// The peer listens on 127.0.0.1 at a port the system chooses, accepts one
// connection and runs its script on a thread of its own (TcpPeer::Connecting
// connects to a given port instead). While the script runs and after it,
// everything that arrives is recorded until the other side closes or resets
// the connection, unless the peer was made with Reading::No (then it never
// reads, so the other side's sends back up). The destructor ends the thread
// promptly whatever the script is doing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/peer_socket.h"

namespace testsupport {

struct PeerStep {
  enum class Kind { Send, Pause, AwaitReceived, Close, Reset };
  Kind kind;
  std::string bytes;  // Send: what to send; AwaitReceived: what to wait for
  int milliseconds = 0;
};

// Sends the bytes (all of them, however long the other side takes).
PeerStep Send(std::string bytes);
// Waits, still recording what arrives.
PeerStep Pause(int milliseconds);
// Waits until everything received so far contains `text`.
PeerStep AwaitReceived(std::string text);
// Closes the connection in the orderly way (FIN).
PeerStep Close();
// Closes with SO_LINGER 0, which resets the connection (RST).
PeerStep Reset();

enum class PeerEnd {
  Open,            // not ended yet (or never connected)
  ClosedByScript,  // a Close or Reset step ended it
  ClosedByOther,   // the other side closed in the orderly way
  ResetByOther,    // the other side reset the connection
};
const char* ToString(PeerEnd end);
// How the peer sees a reset by the other side: ResetByOther, and under Wine
// ClosedByOther (Wine reports a reset as an orderly end).
PeerEnd ResetAsSeenByPeer();

class TcpPeer {
 public:
  enum class Reading { Yes, No };

  explicit TcpPeer(std::vector<PeerStep> script, Reading reading = Reading::Yes);
  // A peer that connects to 127.0.0.1:`port` and then runs the script.
  static std::unique_ptr<TcpPeer> Connecting(std::uint16_t port, std::vector<PeerStep> script);
  ~TcpPeer();
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  // The listening port (0 for a connecting peer).
  std::uint16_t Port() const { return port_; }
  // Everything received so far.
  std::string Received() const;
  // Blocks until the received bytes contain `text`; false when the
  // connection ended first (or a long hang guard passed).
  bool WaitForReceived(const std::string& text);
  // Blocks until at least `count` bytes have been received; false when the
  // connection ended first (or the hang guard passed).
  bool WaitForReceivedBytes(std::size_t count);
  // Blocks until the connection has ended and says how it ended (Open when
  // the hang guard passed first).
  PeerEnd WaitForEnd();
  // The local port of the peer's end of the connection (0 before it exists):
  // the other side's remote port.
  std::uint16_t ConnectionPort() const;

 private:
  TcpPeer(std::vector<PeerStep> script, Reading reading, std::uint16_t connectTo);
  void Run(std::uint16_t connectTo);
  bool RunScript();
  bool SendAll(const std::string& bytes);
  // Waits up to `milliseconds` (negative: until something happens) for
  // input or the stop signal and records what arrived. False when the
  // connection ended or the peer is stopping.
  bool Pump(int milliseconds);
  void Finish(PeerEnd end);
  bool Stopping() const;

  std::vector<PeerStep> script_;
  Reading reading_;
  peersocket::Socket listener_ = peersocket::kNone;
  peersocket::Socket connection_ = peersocket::kNone;
  peersocket::StopSignal stop_;  // raised by the destructor
  std::uint16_t port_ = 0;
  std::uint16_t connectionPort_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
  PeerEnd end_ = PeerEnd::Open;
  bool ended_ = false;
  std::thread thread_;
};

// A listener whose accept queue is full, so that a further connect to it
// stays pending (its SYN is dropped) until the connecting side gives up: a
// dead server. On a loopback address and port of the caller's choice (port
// 0: the system picks one).
class BackloggedListener {
 public:
  explicit BackloggedListener(const std::string& address = "127.0.0.1", std::uint16_t port = 0);
  ~BackloggedListener();
  BackloggedListener(const BackloggedListener&) = delete;
  BackloggedListener& operator=(const BackloggedListener&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  peersocket::Socket listener_ = peersocket::kNone;
  std::vector<peersocket::Socket> fillers_;
  std::uint16_t port_ = 0;
};

// A loopback port on which nothing listens (it was free a moment ago).
std::uint16_t UnusedPort();

// The number of file descriptors the process has open (on Windows: of
// handles, see peersocket::OpenDescriptorCount).
int OpenDescriptorCount();

}  // namespace testsupport
