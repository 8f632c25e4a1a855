// The sockets subset against loopback peers: start-up, connect outcomes, and
// the notification rules of the asynchronous selection.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/window.h"
#include "platform/winsock.h"
#include "tests/support/fixtures/message_pump.h"
// The peers use the system's sockets directly.
#include "tests/support/fixtures/peer_socket.h"

namespace {

namespace ps = peersocket;

constexpr px::UINT kNotify = 1125;
constexpr px::UINT kLookupDone = 1126;

// One recorded window message: for a socket notification, the socket comes from wParam, the event
// from the low word of lParam and the error from its high word. The defaulted comparison lets
// EXPECT_EQ match a whole record at once.
struct Note {
  px::UINT message;
  px::SOCKET socket;
  long event;
  int error;
  bool operator==(const Note&) const = default;
};

// Lets googletest print a Note in failure messages instead of raw bytes.
void PrintTo(const Note& n, std::ostream* os) {
  *os << "{message " << n.message << ", socket " << n.socket << ", event " << n.event << ", error " << n.error << "}";
}

// Global because NoteProc is a plain function pointer with no object to hold state; SetUp clears
// it for each test.
std::vector<Note> notes;
// Runs for each notification after it has been recorded.
void (*onNote)(const Note&) = nullptr;

// Timer messages are recorded with zeroed fields and skip onNote, so WakeupsWithin can spot its
// own timer; every other message is decoded as a socket notification.
px::LRESULT NoteProc(px::HWND, px::UINT message, px::WPARAM wParam, px::LPARAM lParam) {
  if (message == px::WM_TIMER) {
    notes.push_back({message, 0, 0, 0});
    return 0;
  }
  Note note{message, wParam, px::LOWORD(lParam), px::HIWORD(lParam)};
  notes.push_back(note);
  if (onNote) onNote(note);
  return 0;
}

// A system socket address on 127.0.0.1, converted to the layer's record.
px::sockaddr_in Loopback(std::uint16_t port) {
  // The address bytes are copied in as 127, 0, 0, 1, so they land in network order on any host;
  // only the port needs htons.
  px::sockaddr_in layer{};
  layer.sin_family = px::WS_AF_INET;
  layer.sin_port = px::htons(port);
  const std::uint8_t loopback[4] = {127, 0, 0, 1};
  std::memcpy(&layer.sin_addr, loopback, 4);
  return layer;
}

const px::sockaddr* AsAddress(const px::sockaddr_in& in) { return reinterpret_cast<const px::sockaddr*>(&in); }

// A system listener on 127.0.0.1 with a port of its own.
struct PeerListener {
  // The default member initializer opens the socket before the constructor body runs, so Bind
  // always gets an open descriptor.
  ps::Socket fd = ps::OpenStream();
  std::uint16_t port = 0;
  PeerListener() {
    // Port 0 lets the system choose a free port, which LocalPort then reads back into port for the
    // tests to connect to.
    ps::Bind(fd, ps::kLoopback, 0);
    ps::Listen(fd, 8);
    port = ps::LocalPort(fd);
  }
  ~PeerListener() { ps::Close(fd); }
  ps::Socket Accept() { return ps::Accept(fd); }
  // Stops listening: the port refuses from now on.
  void Stop() { ps::Close(fd); }
};

// A system client connected to a port on 127.0.0.1.
ps::Socket PeerConnect(std::uint16_t port) {
  ps::Socket fd = ps::OpenStream();
  if (ps::Connect(fd, ps::kLoopback, port) != ps::Error::None) ps::Close(fd);
  return fd;
}

// The whole string must go out in one call. An ASSERT here only returns from this helper, so the
// calling test keeps running after a failure.
void PeerSend(ps::Socket fd, const std::string& bytes) { ASSERT_EQ(ps::Send(fd, bytes.data(), bytes.size()), static_cast<long>(bytes.size())); }

// Closes with a reset instead of an orderly end.
void PeerReset(ps::Socket fd) { ps::ResetClose(fd); }

// Blocks until the system has data (or an end) for the socket, without
// dispatching anything.
void AwaitReadable(px::SOCKET s) {
  // A timeout of -1 waits without limit; the result must be exactly one ready watch.
  ps::Watch watch{static_cast<ps::Socket>(s), ps::kReadable};
  ASSERT_EQ(ps::Poll(&watch, 1, -1), 1);
}

class SocketsTest : public testing::Test {
 protected:
  // The class is registered only once, because GetClassInfo finds it in later tests. The hidden
  // window is where every notification is delivered, and both globals are reset so no earlier test
  // leaks into this one.
  void SetUp() override {
    px::WSADATA data;
    ASSERT_EQ(px::WSAStartup(0x0101, &data), 0);
    if (!px::GetClassInfo("SocketsTestClass")) px::RegisterClass({"SocketsTestClass", NoteProc, sizeof(px::LONG_PTR)});
    window = px::CreateHiddenWindow("SocketsTestClass");
    notes.clear();
    onNote = nullptr;
  }
  // The hook is cleared first so closing sockets cannot run a test's lambda. Sockets close before
  // the window goes, and ProcessMessages drains whatever is still queued before WSACleanup ends
  // the session that SetUp started.
  void TearDown() override {
    onNote = nullptr;
    for (px::SOCKET s : owned) px::closesocket(s);
    for (ps::Socket fd : peers) ps::Close(fd);
    px::DestroyWindow(window);
    px::Application().ProcessMessages();
    px::WSACleanup();
  }

  // Every socket made here goes into owned so TearDown closes it; a test that closes one itself
  // must take it out of owned.
  px::SOCKET NewSocket() {
    px::SOCKET s = px::socket(px::WS_AF_INET, px::WS_SOCK_STREAM, px::WS_IPPROTO_TCP);
    EXPECT_NE(s, px::INVALID_SOCKET);
    owned.push_back(s);
    return s;
  }
  ps::Socket Peer(ps::Socket fd) {
    peers.push_back(fd);
    return fd;
  }
  // A registered socket of ours, connected to a system peer.
  px::SOCKET ConnectedPair(ps::Socket& peer, PeerListener& listener) {
    px::SOCKET s = NewSocket();
    EXPECT_EQ(px::WSAAsyncSelect(s, window, kNotify, px::FD_READ | px::FD_OOB | px::FD_ACCEPT | px::FD_CONNECT | px::FD_CLOSE), 0);
    px::sockaddr_in address = Loopback(listener.port);
    EXPECT_EQ(px::connect(s, AsAddress(address), sizeof address), px::SOCKET_ERROR);
    EXPECT_EQ(px::WSAGetLastError(), px::WSAEWOULDBLOCK);
    peer = Peer(listener.Accept());
    AwaitNote(px::FD_CONNECT);
    notes.clear();
    return s;
  }

  int CountOf(long event) const {
    int n = 0;
    // The bool adds as 0 or 1; timer records never count, even if their zeroed event field matches
    // the one asked for.
    for (const auto& note : notes) n += note.event == event && note.message != px::WM_TIMER;
    return n;
  }
  // The count is cumulative over all recorded notes, so AwaitNote(FD_READ, 2) waits for the second
  // FD_READ since the last clear, not for two new ones.
  void AwaitNote(long event, int count = 1) {
    if (!testsupport::PumpUntil([&] { return CountOf(event) >= count; }))
      ADD_FAILURE() << "no notification " << event << " (" << count << ") before the hang guard";
  }
  // Dispatches for a while; WaitForWork returns at every dispatch, so the
  // count of its returns until a timer fires tells whether something kept
  // the loop busy (a level-triggered condition left watched would).
  int WakeupsWithin(unsigned milliseconds) {
    // Timer 99 on the test window is what ends the loop below.
    px::SetTimer(window, 99, milliseconds);
    // Only a timer recorded after this point counts, so an older timer record cannot end the loop
    // early.
    const std::size_t before = notes.size();
    int wakeups = 0;
    auto timerSeen = [&] {
      for (std::size_t i = before; i < notes.size(); ++i)
        if (notes[i].message == px::WM_TIMER) return true;
      return false;
    };
    // Each wait ends only by something the loop dispatches; the long bound
    // only keeps a fault from hanging the test.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kHangGuardMs);
    while (!timerSeen()) {
      if (std::chrono::steady_clock::now() >= guard) {
        ADD_FAILURE() << "the timer did not fire before the hang guard";
        break;
      }
      px::Application().WaitForWork(testsupport::kHangGuardMs);
      ++wakeups;
    }
    px::KillTimer(window, 99);
    // Timer records are removed so later checks on notes.front() and notes.size() see socket
    // notifications only.
    std::erase_if(notes, [](const Note& n) { return n.message == px::WM_TIMER; });
    return wakeups;
  }

  px::HWND window = nullptr;
  std::vector<px::SOCKET> owned;
  std::vector<ps::Socket> peers;
};

TEST(SocketsStartupTest, StartFillsTheRecordAndCountsUsers) {
  // Before any WSAStartup, both socket and WSACleanup must fail with WSANOTINITIALISED.
  EXPECT_EQ(px::socket(px::WS_AF_INET, px::WS_SOCK_STREAM, 0), px::INVALID_SOCKET);
  EXPECT_EQ(px::WSAGetLastError(), px::WSANOTINITIALISED);
  EXPECT_EQ(px::WSACleanup(), px::SOCKET_ERROR);
  EXPECT_EQ(px::WSAGetLastError(), px::WSANOTINITIALISED);

  px::WSADATA data;
  // Filling the record with a byte pattern first shows that each checked field was really written
  // by WSAStartup.
  std::memset(&data, 0x5A, sizeof data);
  ASSERT_EQ(px::WSAStartup(0x0101, &data), 0);
  EXPECT_EQ(data.wVersion, 0x0101);
  EXPECT_EQ(data.wHighVersion, ps::SystemSocketsHighVersion());
  EXPECT_STREQ(data.szSystemStatus, "Running");
  EXPECT_GT(std::strlen(data.szDescription), 0u);
  EXPECT_LT(std::strlen(data.szDescription), sizeof data.szDescription);
  EXPECT_GT(data.iMaxSockets, 0);
  EXPECT_EQ(data.iMaxUdpDg, 65467);

  // A second start adds a user, so the first WSACleanup leaves the layer running and only the
  // second one stops it, as the final socket call shows.
  ASSERT_EQ(px::WSAStartup(0x0101, &data), 0);
  EXPECT_EQ(px::WSACleanup(), 0);
  px::SOCKET s = px::socket(px::WS_AF_INET, px::WS_SOCK_STREAM, 0);
  EXPECT_NE(s, px::INVALID_SOCKET) << "one start is still in force";
  px::closesocket(s);
  EXPECT_EQ(px::WSACleanup(), 0);
  EXPECT_EQ(px::socket(px::WS_AF_INET, px::WS_SOCK_STREAM, 0), px::INVALID_SOCKET);
}

TEST(SocketsAddressTest, InetAddrTakesOnlyFourDottedParts) {
  struct Case {
    const char* text;
    px::u_long expected;  // network order, as bytes a.b.c.d
  };
  // Builds the value whose bytes in memory are a, b, c, d, which is network order whatever the
  // host's byte order.
  auto bytes = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    const std::uint8_t raw[4] = {a, b, c, d};
    px::u_long value;
    std::memcpy(&value, raw, 4);
    return value;
  };
  // Anything but exactly four dotted decimal parts from 0 to 255 fails: too few or too many parts,
  // an empty part, trailing space, a sign, 256, or a name.
  const Case cases[] = {
      {"0.0.0.0", 0},
      {"127.0.0.1", bytes(127, 0, 0, 1)},
      {"192.168.0.5", bytes(192, 168, 0, 5)},
      {"255.255.255.255", 0xFFFFFFFFu},
      {"1.2.3", px::WS_INADDR_NONE},
      {"1.2.3.4.5", px::WS_INADDR_NONE},
      {"1.2.3.256", px::WS_INADDR_NONE},
      {"1..3.4", px::WS_INADDR_NONE},
      {"1.2.3.4 ", px::WS_INADDR_NONE},
      {"-1.2.3.4", px::WS_INADDR_NONE},
      {"x", px::WS_INADDR_NONE},
      {"", px::WS_INADDR_NONE},
      {"localhost", px::WS_INADDR_NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(px::inet_addr(c.text), c.expected) << '"' << c.text << '"';
  // A null string is rejected the same way as a malformed one.
  EXPECT_EQ(px::inet_addr(nullptr), px::WS_INADDR_NONE);

  px::in_addr address{bytes(10, 0, 200, 7)};
  EXPECT_STREQ(px::inet_ntoa(address), "10.0.200.7");
}

TEST_F(SocketsTest, ConnectOutcomeArrivesAsFdConnect) {
  struct Case {
    const char* name;
    bool listening;
    int error;
  };
  // Both cases use a fresh listener; in the refused case it stops listening at once, so its port
  // is known to be closed.
  for (const Case& c : {Case{"accepted", true, 0}, Case{"refused", false, px::WSAECONNREFUSED}}) {
    SCOPED_TRACE(c.name);
    notes.clear();
    std::uint16_t port;
    PeerListener listener;
    port = listener.port;
    if (!c.listening) listener.Stop();
    px::SOCKET s = NewSocket();
    ASSERT_EQ(px::WSAAsyncSelect(s, window, kNotify, 61), 0);
    px::sockaddr_in address = Loopback(port);
    EXPECT_EQ(px::connect(s, AsAddress(address), sizeof address), px::SOCKET_ERROR);
    EXPECT_EQ(px::WSAGetLastError(), px::WSAEWOULDBLOCK);
    AwaitNote(px::FD_CONNECT);
    // The first note must be the whole FD_CONNECT record, with 0 for success or WSAECONNREFUSED.
    EXPECT_EQ(notes.front(), (Note{kNotify, s, px::FD_CONNECT, c.error}));
    // At most two wakeups leaves room for the timer and one stray wakeup; a condition left watched
    // after the outcome would wake the loop many more times.
    EXPECT_LE(WakeupsWithin(60), 2) << "nothing more may keep the loop awake";
    EXPECT_EQ(notes.size(), 1u);
    px::closesocket(s);
    // s is already closed here, so it must not be closed again at TearDown.
    owned.clear();
  }
}

TEST_F(SocketsTest, ASocketWhoseConnectFailedCanConnectAgain) {
  PeerListener refusing;
  const std::uint16_t closedPort = refusing.port;
  refusing.Stop();
  PeerListener listener;
  px::SOCKET s = NewSocket();
  ASSERT_EQ(px::WSAAsyncSelect(s, window, kNotify, 61), 0);
  // The same socket first gets a refusal from the closed port, then connects to the live listener.
  for (const auto& [port, error] : {std::pair{closedPort, px::WSAECONNREFUSED}, std::pair{listener.port, 0}}) {
    if (error == 0 && ps::SkipCaseUnderWine("Wine answers a second connect after a refused one with WSAECONNABORTED; "
                                            "Windows lets connect be called again after WSAECONNREFUSED")) {
      continue;
    }
    notes.clear();
    px::sockaddr_in address = Loopback(port);
    ASSERT_EQ(px::connect(s, AsAddress(address), sizeof address), px::SOCKET_ERROR);
    ASSERT_EQ(px::WSAGetLastError(), px::WSAEWOULDBLOCK) << "port " << port;
    AwaitNote(px::FD_CONNECT);
    EXPECT_EQ(notes.front(), (Note{kNotify, s, px::FD_CONNECT, error}));
    // The accepted peer is kept so TearDown closes it.
    if (error == 0) Peer(listener.Accept());
  }
}

TEST_F(SocketsTest, BlockingConnectAndAddresses) {
  PeerListener listener;
  px::SOCKET s = NewSocket();
  px::sockaddr_in address = Loopback(listener.port);
  // Without WSAAsyncSelect the socket blocks, so connect returns 0 once connected.
  ASSERT_EQ(px::connect(s, AsAddress(address), sizeof address), 0) << px::WSAGetLastError();
  px::sockaddr_in local{};
  int length = sizeof local;
  ASSERT_EQ(px::getsockname(s, reinterpret_cast<px::sockaddr*>(&local), &length), 0);
  // 16 is the size of the IPv4 address record that getsockname filled in.
  EXPECT_EQ(length, 16);
  EXPECT_EQ(local.sin_family, px::WS_AF_INET);
  EXPECT_STREQ(px::inet_ntoa(local.sin_addr), "127.0.0.1");
  EXPECT_NE(local.sin_port, 0);

  // The any-address is refused rather than reaching this host.
  px::SOCKET other = NewSocket();
  px::sockaddr_in any = Loopback(listener.port);
  // Clearing s_addr turns the loopback address into the any-address while keeping the same port.
  any.sin_addr.s_addr = 0;
  EXPECT_EQ(px::connect(other, AsAddress(any), sizeof any), px::SOCKET_ERROR);
  EXPECT_EQ(px::WSAGetLastError(), px::WSAEADDRNOTAVAIL);
}

TEST_F(SocketsTest, ReadIsPostedOnceUntilTheNextReceive) {
  PeerListener listener;
  ps::Socket peer;
  px::SOCKET s = ConnectedPair(peer, listener);
  PeerSend(peer, "abc");
  AwaitNote(px::FD_READ);
  EXPECT_EQ(notes.front(), (Note{kNotify, s, px::FD_READ, 0}));
  // More data arriving while an FD_READ is still unanswered must not post another one.
  PeerSend(peer, "def");
  EXPECT_LE(WakeupsWithin(60), 2);
  EXPECT_EQ(CountOf(px::FD_READ), 1) << "no second FD_READ before a receive";

  char buffer[16];
  // Taking 2 of the 6 buffered bytes leaves 4, so FD_READ is posted again.
  ASSERT_EQ(px::recv(s, buffer, 2, 0), 2);
  AwaitNote(px::FD_READ, 2);  // data remains: posted again at once
  ASSERT_EQ(px::recv(s, buffer, sizeof buffer, 0), 4);
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  EXPECT_LE(WakeupsWithin(60), 2);
  EXPECT_EQ(CountOf(px::FD_READ), 2) << "nothing left, nothing posted";
  // With the buffer empty, a non-blocking receive fails with WSAEWOULDBLOCK.
  EXPECT_EQ(px::recv(s, buffer, sizeof buffer, 0), px::SOCKET_ERROR);
  EXPECT_EQ(px::WSAGetLastError(), px::WSAEWOULDBLOCK);

  PeerSend(peer, "g");
  AwaitNote(px::FD_READ, 3);
}

TEST_F(SocketsTest, AfterAPeekReadIsPostedOnlyForMoreData) {
  PeerListener listener;
  ps::Socket peer;
  px::SOCKET s = ConnectedPair(peer, listener);
  PeerSend(peer, "abc");
  AwaitNote(px::FD_READ);
  char buffer[16];
  // The peek sees all 3 bytes but takes none, so no new FD_READ follows until more than 3 are
  // there.
  ASSERT_EQ(px::recv(s, buffer, sizeof buffer, px::WS_MSG_PEEK), 3);
  EXPECT_LE(WakeupsWithin(60), 2) << "a waiter for more bytes must sleep";
  EXPECT_EQ(CountOf(px::FD_READ), 1);

  PeerSend(peer, "d");
  AwaitNote(px::FD_READ, 2);
  // After "d" arrives, the peek sees 4 bytes; receiving 1 leaves 3, which are announced again and
  // then read as "bcd".
  ASSERT_EQ(px::recv(s, buffer, sizeof buffer, px::WS_MSG_PEEK), 4);
  // A real receive of part of it: the rest is announced at once.
  ASSERT_EQ(px::recv(s, buffer, 1, 0), 1);
  AwaitNote(px::FD_READ, 3);
  ASSERT_EQ(px::recv(s, buffer, sizeof buffer, 0), 3);
  EXPECT_EQ(std::string(buffer, 3), "bcd");

  // What counts is what the peek saw: more bytes than that, even if they
  // were there already, wake the caller.
  PeerSend(peer, "efgh");
  AwaitNote(px::FD_READ, 4);
  // 4 bytes are waiting, but the peek saw only 2, so the 2 beyond it trigger a new FD_READ
  // straight away.
  ASSERT_EQ(px::recv(s, buffer, 2, px::WS_MSG_PEEK), 2);
  AwaitNote(px::FD_READ, 5);
  // A peek that found nothing: the first byte wakes.
  ASSERT_EQ(px::recv(s, buffer, sizeof buffer, 0), 4);
  // The 4 bytes are gone, so this peek fails; after it, a single byte is enough to post again.
  ASSERT_EQ(px::recv(s, buffer, sizeof buffer, px::WS_MSG_PEEK), px::SOCKET_ERROR);
  PeerSend(peer, "i");
  AwaitNote(px::FD_READ, 6);
}

TEST_F(SocketsTest, PeerCloseIsPostedOnceWithItsError) {
  struct Case {
    const char* name;
    std::string pending;  // sent before the end
    bool reset;
    int closeError;
    int finalReceive;  // what recv answers once the data is gone
  };
  const Case cases[] = {
      {"orderly, nothing waiting", "", false, 0, 0},
      {"orderly, data waiting", "tail", false, 0, 0},
      {"reset", "", true, px::WSAECONNRESET, px::SOCKET_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each skip only drops its own case; the loop goes on with the rest.
    if (c.reset && ps::SkipCaseUnderWine("Wine reports a peer's reset as an orderly close with error 0")) continue;
    if (!c.pending.empty() &&
        ps::SkipCaseUnderWine("Wine holds FD_CLOSE back until the unread data has been received")) {
      continue;
    }
    PeerListener listener;
    ps::Socket peer;
    px::SOCKET s = ConnectedPair(peer, listener);
    if (!c.pending.empty()) PeerSend(peer, c.pending);
    if (c.reset) {
      PeerReset(peer);
    } else {
      // Ending only the peer's sending side gives an orderly end, while PeerReset gives a reset.
      ps::ShutdownSending(peer);
    }
    AwaitNote(px::FD_CLOSE);
    // FD_CLOSE must be the last note and carry the case's error: 0 for an orderly end,
    // WSAECONNRESET for a reset.
    EXPECT_EQ(notes.back(), (Note{kNotify, s, px::FD_CLOSE, c.closeError}));
    EXPECT_EQ(CountOf(px::FD_READ), c.pending.empty() ? 0 : 1) << "data is announced before the close";
    if (!c.pending.empty()) {
      EXPECT_EQ(notes.front().event, px::FD_READ);
    }
    EXPECT_LE(WakeupsWithin(60), 2) << "the ended stream must not keep the loop busy";

    char buffer[16];
    if (!c.pending.empty()) {
      // With "tail" waiting, receiving 2 bytes leaves 2, so FD_READ is posted again and the next
      // receive returns the remaining 2.
      ASSERT_EQ(px::recv(s, buffer, 2, 0), 2);
      AwaitNote(px::FD_READ, 2);  // the rest is announced after a receive
      ASSERT_EQ(px::recv(s, buffer, sizeof buffer, 0), static_cast<int>(c.pending.size()) - 2);
    }
    // Once the data is gone, an orderly end gives 0 and a reset gives SOCKET_ERROR.
    EXPECT_EQ(px::recv(s, buffer, sizeof buffer, 0), c.finalReceive);
    if (c.reset) {
      EXPECT_EQ(px::WSAGetLastError(), px::WSAECONNRESET);
    }
    EXPECT_LE(WakeupsWithin(60), 2);
    EXPECT_EQ(CountOf(px::FD_CLOSE), 1);
    notes.clear();
  }
}

TEST_F(SocketsTest, AcceptIsPostedOnceUntilTheNextAccept) {
  // As a data listener does it: registered for everything first, then for
  // FD_ACCEPT alone on the lookup message, then listening.
  px::SOCKET listener = NewSocket();
  ASSERT_EQ(px::WSAAsyncSelect(listener, window, kNotify, 61), 0);
  px::sockaddr_in address = Loopback(0);
  ASSERT_EQ(px::bind(listener, AsAddress(address), sizeof address), 0);
  // The second WSAAsyncSelect replaces the first, so the notification must carry kLookupDone and
  // only FD_ACCEPT is watched.
  ASSERT_EQ(px::WSAAsyncSelect(listener, window, kLookupDone, px::FD_ACCEPT), 0);
  ASSERT_EQ(px::listen(listener, 1), 0);
  int length = sizeof address;
  ASSERT_EQ(px::getsockname(listener, reinterpret_cast<px::sockaddr*>(&address), &length), 0);
  // This runs before any client connects, so nothing should wake the loop.
  EXPECT_LE(WakeupsWithin(30), 2) << "a quiet listener is not watched for nothing";

  const std::uint16_t port = px::ntohs(address.sin_port);
  // Two connections are queued before any accept, yet only one FD_ACCEPT is expected.
  Peer(PeerConnect(port));
  Peer(PeerConnect(port));
  AwaitNote(px::FD_ACCEPT);
  EXPECT_EQ(notes.front(), (Note{kLookupDone, listener, px::FD_ACCEPT, 0}));
  EXPECT_LE(WakeupsWithin(60), 2);
  EXPECT_EQ(CountOf(px::FD_ACCEPT), 1) << "two waiting, but one notification until accept";

  px::sockaddr_in peerAddress{};
  int peerLength = sizeof peerAddress;
  px::SOCKET first = px::accept(listener, reinterpret_cast<px::sockaddr*>(&peerAddress), &peerLength);
  ASSERT_NE(first, px::INVALID_SOCKET);
  owned.push_back(first);
  EXPECT_EQ(peerAddress.sin_family, px::WS_AF_INET);
  EXPECT_STREQ(px::inet_ntoa(peerAddress.sin_addr), "127.0.0.1");
  // The second connection is still waiting after the first accept, so FD_ACCEPT is posted again.
  AwaitNote(px::FD_ACCEPT, 2);
  // Null address and length arguments are allowed when the caller does not want the peer's
  // address.
  px::SOCKET second = px::accept(listener, nullptr, nullptr);
  ASSERT_NE(second, px::INVALID_SOCKET);
  owned.push_back(second);
  EXPECT_LE(WakeupsWithin(60), 2);
  EXPECT_EQ(CountOf(px::FD_ACCEPT), 2);
}

TEST_F(SocketsTest, ClosingASocketTakesBackItsQueuedNotifications) {
  PeerListener listener;
  ps::Socket peerA, peerB;
  px::SOCKET a = ConnectedPair(peerA, listener);
  px::SOCKET b = ConnectedPair(peerB, listener);
  PeerSend(peerA, "1");
  PeerSend(peerB, "2");
  // Both sockets are readable before any dispatch, so both FD_READs are queued in the same pass.
  AwaitReadable(a);
  AwaitReadable(b);
  // Both FD_READs are queued in one pass; the first handler closes the
  // other socket, and a new socket probably takes its number at once.
  static px::SOCKET pair[2];
  static px::SOCKET reused;
  pair[0] = a;
  pair[1] = b;
  onNote = [](const Note& note) {
    if (note.event != px::FD_READ) return;
    // Closes whichever socket did not deliver this note, then opens a new socket that may reuse
    // the closed one's number.
    px::closesocket(note.socket == pair[0] ? pair[1] : pair[0]);
    reused = px::socket(px::WS_AF_INET, px::WS_SOCK_STREAM, 0);
  };
  px::Application().ProcessMessages();
  onNote = nullptr;
  owned.clear();
  // Only the socket whose note was delivered is still open; the other one was closed inside the
  // handler.
  owned.push_back(notes.front().socket);
  owned.push_back(reused);
  EXPECT_EQ(CountOf(px::FD_READ), 1);
  EXPECT_LE(WakeupsWithin(60), 2);
  EXPECT_EQ(CountOf(px::FD_READ), 1) << "the closed socket's notification was delivered";
}

TEST_F(SocketsTest, NotificationsForADestroyedWindowAreDropped) {
  PeerListener listener;
  ps::Socket peer;
  px::SOCKET s = ConnectedPair(peer, listener);
  px::HWND gone = px::CreateHiddenWindow("SocketsTestClass");
  // Re-registering the socket moves its notifications to a second window, which is destroyed right
  // away.
  ASSERT_EQ(px::WSAAsyncSelect(s, gone, kNotify, px::FD_READ | px::FD_CLOSE), 0);
  px::DestroyWindow(gone);
  PeerSend(peer, "data");
  ps::Close(peer);
  peers.clear();
  // With the window gone, neither the data nor the close may reach the test window; up to three
  // wakeups are allowed.
  EXPECT_LE(WakeupsWithin(60), 3);
  EXPECT_TRUE(notes.empty());
  // A destroyed window is no longer a valid target for registration.
  EXPECT_EQ(px::WSAAsyncSelect(s, gone, kNotify, px::FD_READ), px::SOCKET_ERROR);
  EXPECT_EQ(px::WSAGetLastError(), px::WSAEINVAL);
}

TEST_F(SocketsTest, ErrorsCarryWindowsSocketsNumbers) {
  px::SOCKET fresh = NewSocket();
  ASSERT_EQ(px::WSAAsyncSelect(fresh, window, kNotify, 61), 0);
  char buffer[4];
  // Never connected: a peek tells so (the end of a connection shows this way).
  EXPECT_EQ(px::recv(fresh, buffer, sizeof buffer, px::WS_MSG_PEEK), px::SOCKET_ERROR);
  EXPECT_EQ(px::WSAGetLastError(), px::WSAENOTCONN);
  EXPECT_LE(WakeupsWithin(30), 2) << "an unconnected socket is not watched";

  // On with a time of zero asks for a hard close; the option value passed is 4 bytes long.
  px::linger hard{1, 0};
  EXPECT_EQ(px::setsockopt(fresh, px::WS_SOL_SOCKET, px::WS_SO_LINGER, reinterpret_cast<const char*>(&hard), 4), 0);
  // The same call with this option number is refused with WSAENOPROTOOPT.
  EXPECT_EQ(px::setsockopt(fresh, px::WS_SOL_SOCKET, 0x0004, reinterpret_cast<const char*>(&hard), 4), px::SOCKET_ERROR);
  EXPECT_EQ(px::WSAGetLastError(), px::WSAENOPROTOOPT);

  ps::Socket pipeEnds[2];
  ASSERT_TRUE(ps::OpenPipe(pipeEnds));
  // closesocket rejects a pipe descriptor, and ClosePipeEnd succeeding afterwards shows it left
  // the descriptor open.
  EXPECT_EQ(px::closesocket(static_cast<px::SOCKET>(pipeEnds[0])), px::SOCKET_ERROR);
  EXPECT_EQ(px::WSAGetLastError(), px::WSAENOTSOCK);
  EXPECT_TRUE(ps::ClosePipeEnd(pipeEnds[0])) << "a descriptor that is no socket stays open";
  ps::ClosePipeEnd(pipeEnds[1]);
  EXPECT_EQ(px::closesocket(px::INVALID_SOCKET), px::SOCKET_ERROR);
  EXPECT_EQ(px::WSAGetLastError(), px::WSAENOTSOCK);
  // This socket type number is refused with WSAESOCKTNOSUPPORT.
  EXPECT_EQ(px::socket(px::WS_AF_INET, 2, 0), px::INVALID_SOCKET);
  EXPECT_EQ(px::WSAGetLastError(), px::WSAESOCKTNOSUPPORT);
}

TEST_F(SocketsTest, HardCloseResetsThePeer) {
  SKIP_UNDER_WINE("a reset reaches a socket under Wine as an orderly end (recv answers 0)");
  PeerListener listener;
  ps::Socket peer;
  px::SOCKET s = ConnectedPair(peer, listener);
  px::linger hard{1, 0};
  ASSERT_EQ(px::setsockopt(s, px::WS_SOL_SOCKET, px::WS_SO_LINGER, reinterpret_cast<const char*>(&hard), 4), 0);
  // With zero linger, the close resets the connection, so the peer's receive fails with Reset
  // instead of reading an end.
  ASSERT_EQ(px::closesocket(s), 0);
  owned.clear();
  char buffer[4];
  EXPECT_EQ(ps::Receive(peer, buffer, sizeof buffer), -1);
  EXPECT_EQ(ps::LastError(), ps::Error::Reset);
}

TEST_F(SocketsTest, SendToAClosedPeerFailsWithoutSignal) {
  PeerListener listener;
  ps::Socket peer;
  px::SOCKET s = ConnectedPair(peer, listener);
  PeerReset(peer);
  peers.clear();
  AwaitNote(px::FD_CLOSE);
  // The first send may still be taken by the system; a later one fails.
  int result = 0;
  // Up to 8 tries, stopping at the first failure, since the system may still take the first byte
  // after the reset. The test only gets to check the error if the failed send did not end the
  // process with a signal.
  for (int i = 0; i < 8 && result != px::SOCKET_ERROR; ++i) result = px::send(s, "x", 1, 0);
  EXPECT_EQ(result, px::SOCKET_ERROR);
  EXPECT_EQ(px::WSAGetLastError(), px::WSAECONNRESET);
}

}  // namespace
