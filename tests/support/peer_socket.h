// The few system socket calls the test peers need (tcp_peer, ftp_script_server
// and the sockets test's own peers), the same on POSIX and on Windows. The
// peers talk to the component under test through the system directly, never
// through the layer they test. peer_socket_posix.cpp and
// tests/win32/peer_socket_win32.cpp implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace peersocket {

// A descriptor (POSIX) or a SOCKET (Windows); kNone when there is none.
using Socket = std::intptr_t;
constexpr Socket kNone = -1;

// 127.0.0.1 in host byte order.
constexpr std::uint32_t kLoopback = 0x7F000001;

// What the last failed call (or a connection's pending error) means to a peer.
enum class Error { None, WouldBlock, InProgress, Reset, Refused, Other };
inline const char* ToString(Error error) {
  switch (error) {
    case Error::None: return "none";
    case Error::WouldBlock: return "would block";
    case Error::InProgress: return "in progress";
    case Error::Reset: return "reset";
    case Error::Refused: return "refused";
    case Error::Other: return "other";
  }
  return "?";
}

// A TCP socket, not inherited by child processes.
Socket OpenStream(bool nonBlocking = false);
void SetNonBlocking(Socket s);
// `host` in host byte order.
bool Bind(Socket s, std::uint32_t host, std::uint16_t port);
bool Listen(Socket s, int backlog);
// Sets SO_REUSEADDR (a listener that may take a port just left).
void ReuseAddress(Socket s);
std::uint16_t LocalPort(Socket s);
Socket Accept(Socket listener, bool nonBlocking = false);
// 0 when connected; otherwise the error (InProgress for a non-blocking
// connect under way).
Error Connect(Socket s, std::uint32_t host, std::uint16_t port);
// The error of a finished non-blocking connect (SO_ERROR).
Error PendingError(Socket s);
// Send never raises a signal; both answer the bytes moved, 0 for the
// orderly end (Receive), -1 with LastError() set.
long Send(Socket s, const char* data, std::size_t size);
long Receive(Socket s, char* data, std::size_t size);
Error LastError();
// Orderly close; ResetClose closes with SO_LINGER 0, a reset (RST). Both
// leave kNone behind and ignore kNone.
void Close(Socket& s);
void ResetClose(Socket& s);
// Ends the sending direction (the peer reads the orderly end).
void ShutdownSending(Socket s);
// A dotted IPv4 address in host byte order; false when `text` is none.
bool ParseAddress(const std::string& text, std::uint32_t& host);

// Readiness for Poll.
enum : short { kReadable = 1, kWritable = 2, kFailed = 4 };
struct Watch {
  Socket socket;
  short events;     // kReadable | kWritable
  short ready = 0;  // set by Poll; kFailed for an error or hang-up
};
// Waits up to `timeoutMs` (negative: without limit) until one of the
// watches is ready; entries with kNone are skipped. Answers the number
// ready, 0 when the time passed, -1 on failure. An interrupted wait goes on.
int Poll(Watch* watches, std::size_t count, int timeoutMs);

// A signal that a thread raises once and that waiting threads see in their
// Poll as a readable socket (Handle) until the signal is destroyed.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;
  void Raise();
  bool Raised() const;
  Socket Handle() const { return handle_; }
  bool Valid() const { return handle_ != kNone; }

 private:
  Socket handle_ = kNone;
};

// A pipe: two open descriptors (handles) that are not sockets.
bool OpenPipe(Socket ends[2]);
// Closes one end of it; false when it was not open any more.
bool ClosePipeEnd(Socket end);

// The number of descriptors (POSIX) or handles (Windows) the process has
// open. Windows counts every handle (threads, events): compare it only
// across a stretch that starts and ends no thread.
int OpenDescriptorCount();

// Lowers the process's limit of open descriptors to `limit` and takes
// every descriptor still allowed (on /dev/null), so that the next socket
// cannot be made; the destructor gives them back and restores the limit.
// Windows has no such limit to lower: Supported() is false there.
class DescriptorsTaken {
 public:
  static bool Supported();
  explicit DescriptorsTaken(int limit);
  ~DescriptorsTaken();
  DescriptorsTaken(const DescriptorsTaken&) = delete;
  DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;
  // False when the limit could not be read or set.
  bool Ok() const { return ok_; }

 private:
  bool ok_ = false;
  unsigned long long savedLimit_ = 0;
  std::vector<int> taken_;
};

// The highest Windows Sockets version the system behind the layer offers,
// as WSAStartup reports it (low byte major): 1.1 for the POSIX backend,
// which implements that version only; the system's own answer on Windows
// (2.2 for ws2_32), which the Win32 backend passes through.
std::uint16_t SystemSocketsHighVersion();

// True when the process runs under Wine rather than on Windows or POSIX.
bool RunningUnderWine();
// For one case of a table: under Wine, writes that the case is left out and
// why, and answers true (the caller goes on with the next case).
bool SkipCaseUnderWine(const std::string& reason);

}  // namespace peersocket

// Skips the rest of a test under Wine only, with the reason (a difference of
// Wine from Windows, never from the behaviour under test).
#define SKIP_UNDER_WINE(reason)                     \
  do {                                              \
    if (::peersocket::RunningUnderWine()) {         \
      GTEST_SKIP() << "under Wine: " << (reason);   \
    }                                               \
  } while (0)
