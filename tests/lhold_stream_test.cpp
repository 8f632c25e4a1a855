// Moving data: lines, replies, counted reads, sends, capturing into a file,
// listening and accepting, against peers on loopback.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/Lhold.h"
#include "platform/system.h"
#include "tests/support/fixtures/lhold_probe.h"
#include "tests/support/fixtures/message_pump.h"
#include "tests/support/fixtures/tcp_peer.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using lhold::EAbortError;
using lhold::ESockError;
using lhold::TLinkhold;
using testsupport::AwaitReceived;
using testsupport::Close;
using testsupport::DelayedCancel;
using testsupport::EventLog;
using testsupport::LinkProbe;
using testsupport::Pause;
using testsupport::PeerStep;
using testsupport::PumpFor;
using testsupport::PumpUntil;
using testsupport::Send;
using testsupport::TcpPeer;
using Events = std::vector<std::string>;

class LholdStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(TLinkhold::WinsockUsers(), 0) << "a component of an earlier test is alive"; }
  void TearDown() override { PumpFor(0); }

  // A component connected to `peer`.
  static std::unique_ptr<LinkProbe> ConnectedTo(const TcpPeer& peer) {
    // The component is aimed at the peer's loopback port and Connect is called; callers use the
    // returned component at once.
    auto link = std::make_unique<LinkProbe>(nullptr);
    link->Host = "127.0.0.1";
    link->Port = peer.Port();
    link->Connect();
    return link;
  }

  // Blocks until `count` bytes wait on the component's socket.
  static bool WaitUntilWaiting(TLinkhold& link, int count) {
    // Zero bytes need no wait, which also keeps a zero-length peek out of the loop.
    if (count == 0) return true;
    std::string buffer(static_cast<std::size_t>(count), '\0');
    // The peek asks for exactly count bytes and leaves them queued, so it returns count only once
    // that many wait, and the component's later reads still see them.
    return PumpUntil([&] { return px::recv(link.Socket(), buffer.data(), count, px::WS_MSG_PEEK) == count; });
  }
};

// The exception text of `action`, prefixed with the kind: "abort: ",
// "socket: ", "range: "; empty when nothing was raised.
std::string Failure(const std::function<void()>& action) {
  try {
    action();
  } catch (const EAbortError& e) {
    return "abort: " + e.Message();
  } catch (const ESockError& e) {
    return "socket: " + e.Message();
  } catch (const px::ERangeError& e) {
    return "range: " + e.Message();
  }
  return {};
}

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The byte at i is 'a' plus (7i + i/251) mod 26: i=3 gives 'v', and i=251 gives 1758 mod 26 =
  // 16, 'q'. The plain term repeats every 26 bytes, and the i/251 term shifts it every 251, so a
  // lost or repeated block shows as a mismatch.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

// ReadLn returns one line with its terminator, "\r\n" or "\n", joining a line sent in pieces and
// leaving the rest for the next call. At the peer's close, a pending line without a terminator is
// dropped and an empty string returned. Once the component has replaced its socket, each ReadLn
// returns empty with LastErrorNo WSAENOTCONN.
TEST_F(LholdStreamTest, ReadLnTakesOneLineAtATime) {
  struct Case {
    const char* name;
    std::vector<PeerStep> script;
    bool waitForTheClose;  // read only after the component has replaced its socket
    std::vector<std::string> lines;
  };
  // 65535 x's plus the newline make 65536 bytes, a line the test expects to be accepted whole.
  const std::string longest(65535, 'x');
  const std::vector<Case> cases = {
      {"a whole line", {Send("220 Ready\r\n")}, false, {"220 Ready\r\n"}},
      {"a line in pieces",
       {Send("22"), Pause(30), Send("0 Re"), Pause(30), Send("ady\r\n")},
       false,
       {"220 Ready\r\n"}},
      {"two lines waiting", {Send("first\r\nsecond\n")}, false, {"first\r\n", "second\n"}},
      {"a line, then the close", {Send("last\n"), Close()}, false, {"last\n", ""}},
      {"the close at once", {Close()}, false, {""}},
      {"a line without an end, then the close", {Send("no end"), Close()}, false, {""}},
      {"after the socket was replaced", {Close()}, true, {"", ""}},
      {"a line that fills the buffer exactly", {Send(longest + "\n")}, false, {longest + "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpPeer peer(c.script);
    auto link = ConnectedTo(peer);
    if (c.waitForTheClose) {
      // Waiting for FConnected to drop lets the close notification be handled first, so the reads
      // below happen on the replaced socket.
      ASSERT_TRUE(PumpUntil([&] { return !link->FConnected; }));
    }
    for (const std::string& line : c.lines) EXPECT_EQ(link->ReadLn(), line);
    if (c.waitForTheClose) {
      EXPECT_EQ(link->LastErrorNo, px::WSAENOTCONN);
    }
  }
}

TEST_F(LholdStreamTest, ReadLnRefusesALineLongerThanTheBuffer) {
  TcpPeer peer({Send(std::string(70000, 'x'))});
  auto link = ConnectedTo(peer);
  // 70000 bytes without a newline overflow the buffer, so ReadLn raises "Line too long", and the
  // time-out timer must be off afterwards.
  EXPECT_EQ(Failure([&] { link->ReadLn(); }), "socket: Line too long");
  EXPECT_FALSE(link->FTimer->Enabled());
}

// "part" already waits and more never comes, so each read ends by Cancel or by the time-out. Both
// raise EAbortError and leave FCanceled cleared and the timer off. ReadLn loses "part", while
// Read(10) leaves it for the later Read(0).
TEST_F(LholdStreamTest, WaitingReadsEndByCancelOrTimeOut) {
  struct Case {
    const char* name;
    int timeOut;
    std::uint32_t cancelAfter;
    std::function<void(TLinkhold&)> read;
    std::string raised;
    std::string left;  // what a later read still finds
  };
  const std::vector<Case> cases = {
      // ReadLn has taken the start of its line and drops it.
      {"ReadLn cancelled", 0, 50, [](TLinkhold& l) { l.ReadLn(); }, "abort: Socket readln aborted", ""},
      {"ReadLn timed out", 60, 0, [](TLinkhold& l) { l.ReadLn(); }, "abort: Socket readln aborted", ""},
      // Read only peeks while it waits.
      {"Read of more than waits, cancelled", 0, 50, [](TLinkhold& l) { l.Read(10); }, "abort: Socket send aborted",
       "part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpPeer peer({Send("part")});
    auto link = ConnectedTo(peer);
    // The read starts with "part" at hand, so whenever the cancel or the
    // time-out comes, the read has it and waits for more.
    ASSERT_TRUE(WaitUntilWaiting(*link, 4));
    link->TimeOut = c.timeOut;
    std::unique_ptr<DelayedCancel> cancel;
    // A cancelAfter of zero means no delayed cancel, so the time-out alone ends the read.
    if (c.cancelAfter) cancel = std::make_unique<DelayedCancel>(*link, c.cancelAfter);
    EXPECT_EQ(Failure([&] { c.read(*link); }), c.raised);
    EXPECT_FALSE(link->FCanceled);
    EXPECT_FALSE(link->FTimer->Enabled());
    // An empty c.left returns at once through the zero case, and Read(0) must then return empty.
    ASSERT_TRUE(WaitUntilWaiting(*link, static_cast<int>(c.left.size())));
    EXPECT_EQ(link->Read(0), c.left);
  }
}

// Transaction sends the command with "\r\n", returns the reply line and stores it in ReplyText.
// ReplyNumber takes the leading digits, or 0 when there are none. "32768" and "12345678901" raise
// "Range check error" with ReplyText already set and ReplyNumber 0, while "9999999999" gives 0
// without an error.
TEST_F(LholdStreamTest, TransactionSendsTheCommandAndParsesTheReplyNumber) {
  struct Case {
    const char* name;
    std::vector<PeerStep> reply;
    std::string text;
    int number;
    bool rangeError;
  };
  const std::vector<Case> cases = {
      {"200", {Send("200 OK\r\n")}, "200 OK\r\n", 200, false},
      {"no digits", {Send("hello\r\n")}, "hello\r\n", 0, false},
      {"sign is no digit", {Send("-5 minus\r\n")}, "-5 minus\r\n", 0, false},
      {"largest that fits", {Send("32767 max\r\n")}, "32767 max\r\n", 32767, false},
      {"too large for the field", {Send("32768 over\r\n")}, "32768 over\r\n", 0, true},
      {"ten digits that fit 32 bits", {Send("12345678901\r\n")}, "12345678901\r\n", 0, true},
      {"ten digits beyond 32 bits count as 0", {Send("9999999999 big\r\n")}, "9999999999 big\r\n", 0, false},
      {"the peer closes instead", {Close()}, "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The peer replies only after it has received "NOOP\r\n", so the reply cannot come before the
    // command.
    std::vector<PeerStep> script = {AwaitReceived("NOOP\r\n")};
    script.insert(script.end(), c.reply.begin(), c.reply.end());
    TcpPeer peer(script);
    auto link = ConnectedTo(peer);
    std::vector<std::string> replies;
    // ReportLevel 1 lets the reply line reach OnStatus, so it is recorded exactly once; when the
    // peer closes instead, nothing is reported.
    link->ReportLevel = 1;
    link->OnStatus = [&](px::TObject*, const std::string& text) { replies.push_back(text); };
    // 7 is set first, so the expected 0 in the no-digit, close and range cases shows an actual
    // reset.
    link->ReplyNumber = 7;
    std::string result;
    const std::string failure = Failure([&] { result = link->Transaction("NOOP"); });
    EXPECT_EQ(failure, c.rangeError ? "range: Range check error" : "");
    if (!c.rangeError) {
      EXPECT_EQ(result, c.text);
    }
    EXPECT_EQ(link->ReplyText, c.text);
    EXPECT_EQ(link->ReplyNumber, c.number);
    EXPECT_EQ(replies, c.text.empty() ? Events{} : Events{c.text});
    EXPECT_EQ(peer.Received(), "NOOP\r\n");
  }
}

// Write sends the text up to its first zero byte, Writeln adds "\r\n", and SendBuffer sends the
// given length, zeros included. 65535 characters fit. 65536, or a 65534-character line that
// becomes 65536 with "\r\n", raise a range error and send nothing. A Cancel before Write makes it
// raise "Socket send aborted".
TEST_F(LholdStreamTest, WriteSendsUpToTheFirstZeroAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* name;
    std::function<void(TLinkhold&)> write;
    std::string sent;
    std::string failure;
  };
  const std::string fits(65535, 'f');
  const std::vector<Case> cases = {
      {"Writeln", [](TLinkhold& l) { l.Writeln("NOOP"); }, "NOOP\r\n", ""},
      {"empty text", [](TLinkhold& l) { l.Write(""); }, "", ""},
      {"zero inside", [](TLinkhold& l) { l.Write(std::string("ab\0cd", 5)); }, "ab", ""},
      {"65535 characters", [&](TLinkhold& l) { l.Write(fits); }, fits, ""},
      {"65536 characters", [](TLinkhold& l) { l.Write(std::string(65536, 'x')); }, "", "range: Range check error"},
      {"line of 65534 characters", [](TLinkhold& l) { l.Writeln(std::string(65534, 'x')); }, "",
       "range: Range check error"},
      {"buffer with a length", [](TLinkhold& l) { l.SendBuffer("abc\0def", 7); }, std::string("abc\0def", 7), ""},
      {"cancelled before", [](TLinkhold& l) { l.Cancel(), l.Write("lost"); }, "", "abort: Socket send aborted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpPeer peer({});
    auto link = ConnectedTo(peer);
    EXPECT_EQ(Failure([&] { c.write(*link); }), c.failure);
    EXPECT_FALSE(link->FCanceled);
    EXPECT_FALSE(link->FTimer->Enabled());
    // The "END" marker bounds what reached the peer, and its Write succeeding shows that no cancel
    // stays behind to block later sends.
    link->Write("END");
    ASSERT_TRUE(peer.WaitForReceived("END"));
    EXPECT_EQ(peer.Received(), c.sent + "END");
  }
}

TEST_F(LholdStreamTest, LargeSendsArriveWholeAndInOrder) {
  // 16 MiB is 16777216 bytes, which is 256 full blocks of 65535 plus 256 bytes, so the loop makes
  // 257 sends.
  const std::string data = Pattern(16 * 1024 * 1024);
  TcpPeer peer({});
  auto link = ConnectedTo(peer);
  for (std::size_t offset = 0; offset < data.size(); offset += 65535) {
    const std::size_t length = std::min<std::size_t>(65535, data.size() - offset);
    link->SendBuffer(data.data() + offset, static_cast<std::uint16_t>(length));
  }
  ASSERT_TRUE(peer.WaitForReceivedBytes(data.size()));
  EXPECT_TRUE(peer.Received() == data) << "received " << peer.Received().size() << " of " << data.size() << " bytes";
}

// A peer that stops reading backs the sends up; the time-out (a cancel on a
// plain component) still ends the send.
TEST_F(LholdStreamTest, SendToAPeerThatStopsReadingEndsByTimeOut) {
  TcpPeer peer({}, TcpPeer::Reading::No);
  auto link = ConnectedTo(peer);
  link->TimeOut = 100;
  const std::string block(65535, 'b');
  std::string failure;
  // The cap of 100000 blocks keeps the loop finite should the sends never stall; the first failure
  // ends it.
  for (int sent = 0; failure.empty() && sent < 100000; ++sent) {
    failure = Failure([&] { link->SendBuffer(block.data(), 65535); });
  }
  EXPECT_EQ(failure, "abort: Socket send aborted");
  // FTimedOut stays true while FCanceled is cleared again, so the time-out's cancel does not
  // outlive the send.
  EXPECT_TRUE(link->FTimedOut);
  EXPECT_FALSE(link->FCanceled);
}

// Read(n) with n above 0 waits until n bytes arrived, and Read(0) takes whatever waits, possibly
// nothing. With five bytes waiting, Read(3) takes "abc" and Read(0) takes "de". After the close
// with nothing waiting, Read(4) returns empty instead of waiting.
TEST_F(LholdStreamTest, ReadTakesWhatWaitsOrWaitsForTheCount) {
  struct Case {
    const char* name;
    std::vector<PeerStep> script;
    int waitFor;  // bytes that must wait before the first read
    std::vector<std::pair<int, std::string>> reads;
  };
  const std::vector<Case> cases = {
      {"nothing waiting", {}, 0, {{0, ""}}},
      {"three of five", {Send("abcde")}, 5, {{3, "abc"}, {0, "de"}}},
      {"waits for the rest", {Send("abc"), Pause(40), Send("de")}, 3, {{5, "abcde"}}},
      {"closed, nothing waiting", {AwaitReceived("go"), Close()}, 0, {{4, ""}, {0, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpPeer peer(c.script);
    auto link = ConnectedTo(peer);
    if (!c.script.empty() && c.script.back().kind == PeerStep::Kind::Close) {
      // The reads come before the close notification is dispatched.
      link->Write("go");
      // The peer must have closed before the reads, so Read(4) meets the closed connection.
      ASSERT_EQ(peer.WaitForEnd(), testsupport::PeerEnd::ClosedByScript);
    }
    ASSERT_TRUE(WaitUntilWaiting(*link, c.waitFor));
    for (const auto& [count, bytes] : c.reads) EXPECT_EQ(link->Read(static_cast<std::uint16_t>(count)), bytes);
  }
}

// With 65536 bytes waiting, Read(0) raises a range error and takes nothing. Read(65535) takes all
// but the last byte, which a later Read(0) returns, so Read(0) can take at most 65535 bytes.
TEST_F(LholdStreamTest, ReadOfEverythingRefusesAFullBuffer) {
  const std::string data = Pattern(65536);
  TcpPeer peer({Send(data)});
  auto link = ConnectedTo(peer);
  ASSERT_TRUE(WaitUntilWaiting(*link, 65536));
  EXPECT_EQ(Failure([&] { link->Read(0); }), "range: Range check error");
  EXPECT_EQ(link->Read(65535), data.substr(0, 65535)) << "the refused read took something";
  EXPECT_EQ(link->Read(0), data.substr(65535));
}

// DataAvailable is false before "go" prompts the peer to send. After 65536 of the 70000 bytes
// wait, ClearInput must discard exactly 65536. The remaining 4464 bytes are what Read(0) returns,
// after which DataAvailable is false.
TEST_F(LholdStreamTest, DataAvailableAndClearInput) {
  const std::string data = Pattern(70000);
  TcpPeer peer({AwaitReceived("go"), Send(data)});
  auto link = ConnectedTo(peer);
  EXPECT_FALSE(link->DataAvailable());
  link->Write("go");
  ASSERT_TRUE(WaitUntilWaiting(*link, 65536));
  // DataAvailable is polled until true while messages are pumped, not checked only once.
  ASSERT_TRUE(PumpUntil([&] { return link->DataAvailable(); }));
  link->ClearInput();
  ASSERT_TRUE(WaitUntilWaiting(*link, 70000 - 65536));
  EXPECT_EQ(link->Read(0), data.substr(65536));
  EXPECT_FALSE(link->DataAvailable());
}

TEST_F(LholdStreamTest, CaptureFileWritesEverythingUntilTheClose) {
  struct Case {
    const char* name;
    std::vector<PeerStep> script;
    std::string expected;
  };
  const std::string big = Pattern(300000);
  const std::vector<Case> cases = {
      {"empty transfer", {Close()}, ""},
      {"one piece", {Send("tiny"), Close()}, "tiny"},
      {"in pieces",
       {Send(big.substr(0, 100000)), Pause(20), Send(big.substr(100000, 150000)), Pause(20), Send(big.substr(250000)),
        Close()},
       big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::ScratchDir dir;
    const std::string file = dir / "capture.bin";
    // The old content is longer than the small captures, so any leftover of it would show in the
    // file.
    testenv::WriteFile(file, "an older, longer content that must go");
    TcpPeer peer(c.script);
    auto link = ConnectedTo(peer);
    std::vector<int> counts;
    link->OnPacketRecvd = [&](px::TObject* sender) {
      EXPECT_EQ(sender, link.get());
      counts.push_back(link->BytesRecvd);
    };
    // 99 shows that CaptureFile counts from 0 rather than adding to the old value; each
    // OnPacketRecvd count grows by at most 65536, and no call comes when nothing was received.
    link->BytesRecvd = 99;
    link->CaptureFile(file);
    EXPECT_TRUE(testenv::ReadFile(file) == c.expected) << "file has " << testenv::ReadFile(file).size() << " bytes";
    EXPECT_EQ(link->BytesRecvd, static_cast<int>(c.expected.size()));
    EXPECT_EQ(counts.empty(), c.expected.empty());
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const int previous = i == 0 ? 0 : counts[i - 1];
      EXPECT_GT(counts[i], previous);
      EXPECT_LE(counts[i] - previous, 65536);
    }
    EXPECT_FALSE(link->FTimer->Enabled());
  }
}

// With data waiting and the connection open, CaptureFile ends only by a Cancel from OnPacketRecvd
// or by the time-out, raising "Socket send aborted". The file keeps a prefix of the sent bytes,
// FCanceled is cleared and the timer is off. In the third case the cancel comes once 65536 are
// counted, so BytesRecvd stays 65536.
TEST_F(LholdStreamTest, CaptureFileEndsByCancelOrTimeOutAndKeepsThePart) {
  struct Case {
    const char* name;
    int timeOut;
    std::string sent;
    int waiting;   // bytes waiting before the capture starts
    int cancelAt;  // cancel from OnPacketRecvd once this many are counted; 0: never
    int counted;
  };
  const std::string big = Pattern(300000);
  const std::vector<Case> cases = {
      {"cancelled from OnPacketRecvd", 0, "first block", 11, 1, 11},
      {"timed out", 80, "first block", 11, 0, 11},
      // More than a block waits, so one receive takes two: the second is
      // not counted, though the file has it.
      {"cancelled between the blocks of one receive", 0, big, 65537, 65536, 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::ScratchDir dir;
    const std::string file = dir / "partial.bin";
    TcpPeer peer({Send(c.sent)});  // then silence, the connection stays open
    auto link = ConnectedTo(peer);
    link->TimeOut = c.timeOut;
    if (c.cancelAt > 0) {
      link->OnPacketRecvd = [&](px::TObject*) {
        // The cancel is made inside the handler once the count reaches cancelAt, and CaptureFile
        // must then stop.
        if (link->BytesRecvd >= c.cancelAt) link->Cancel();
      };
    }
    ASSERT_TRUE(WaitUntilWaiting(*link, c.waiting));
    EXPECT_EQ(Failure([&] { link->CaptureFile(file); }), "abort: Socket send aborted");
    // The file keeps what the receives took, the counted bytes first.
    const std::string part = testenv::ReadFile(file);
    // The file must be a prefix of what was sent, with no bytes reordered or repeated.
    EXPECT_TRUE(part == c.sent.substr(0, part.size())) << "file has " << part.size() << " bytes";
    EXPECT_GE(part.size(), static_cast<std::size_t>(c.counted));
    EXPECT_EQ(link->BytesRecvd, c.counted);
    EXPECT_FALSE(link->FCanceled);
    EXPECT_FALSE(link->FTimer->Enabled());
  }
}

// A file in a missing directory cannot be created. CaptureFile raises EFCreateError after its
// timer went on and off, leaves no file and takes nothing from the socket, so "data" waits for
// Read(4).
TEST_F(LholdStreamTest, CaptureFileIntoAFileThatCannotBeCreated) {
  testenv::ScratchDir dir;
  TcpPeer peer({Send("data"), Close()});
  auto link = ConnectedTo(peer);
  EventLog log;
  log.Attach(*link, true);
  const std::string file = dir / "missing-dir/file.bin";
  EXPECT_THROW(link->CaptureFile(file), px::EFCreateError);
  EXPECT_FALSE(px::FileExists(file));
  EXPECT_EQ(log.events, (Events{"Status CaptureFile", "Status Timer On", "Status Timer Off"}));
  EXPECT_EQ(link->Read(4), "data") << "the received data must stay for the next read";
}

// With Port 0 and the lookup message, Listen binds a port the system chooses on the address
// reported as "0,0,0,0". Accept returns the new socket, sets FConnected, fires Disconnect and
// stores the peer's loopback address and port in RemoteAddress.
TEST_F(LholdStreamTest, ListenOnAChosenPortThenAccept) {
  LinkProbe link(nullptr);
  EventLog log;
  log.Attach(link);
  link.Port = 0;
  link.Listen(true);
  const std::string portText = link.LocalPortString();
  int high = -1;
  int low = -1;
  ASSERT_EQ(std::sscanf(portText.c_str(), ",%d,%d", &high, &low), 2) << portText;
  // LocalPortString gives ",high,low", so ",39,16" would mean 39 * 256 + 16 = 10000.
  const int port = high * 256 + low;
  ASSERT_GT(port, 0);
  EXPECT_EQ(link.LocalAddressString(), "0,0,0,0");

  auto peer = TcpPeer::Connecting(static_cast<std::uint16_t>(port), {Send("hello\n")});
  const px::SOCKET accepted = link.Accept();
  ASSERT_NE(accepted, px::INVALID_SOCKET);
  EXPECT_TRUE(link.FConnected);
  EXPECT_EQ(log.events, Events{"Disconnect"}) << "an accept on the lookup message reports through OnDisconnect";
  EXPECT_EQ(link.RemoteAddress().sin_addr.s_addr, px::inet_addr("127.0.0.1"));
  ASSERT_TRUE(PumpUntil([&] { return peer->ConnectionPort() != 0; }));
  EXPECT_EQ(px::ntohs(link.RemoteAddress().sin_port), peer->ConnectionPort());

  // The accepted socket reports to this component like its own.
  px::closesocket(link.FSocket);
  // Adopting the accepted socket makes the component read from the peer. Its local address is then
  // loopback, and its port the listening one.
  link.FSocket = accepted;
  EXPECT_EQ(link.ReadLn(), "hello\n");
  EXPECT_EQ(link.LocalAddressString(), "127,0,0,1");
  EXPECT_EQ(link.LocalPortString(), portText);
}

// On the socket message the Accept event sets FConnected, but Accept waits until Cancel, raising
// "Accepting Canceled" with FCanceled still set. On the lookup message, an error raises "Error
// creating Data Connection" and no pending connection raises "Error accepting Data Connection";
// both fire Disconnect and leave FCanceled clear.
TEST_F(LholdStreamTest, AcceptFailures) {
  struct Case {
    const char* name;
    bool useLookupMessage;
    std::function<void(LinkProbe&, std::uint16_t port, std::unique_ptr<TcpPeer>&)> meanwhile;
    std::string raised;
    Events events;
    bool cancelStays;
  };
  const std::vector<Case> cases = {
      {"accept reported on the socket message: only a cancel ends the wait", false,
       [](LinkProbe& link, std::uint16_t port, std::unique_ptr<TcpPeer>& peer) {
         peer = TcpPeer::Connecting(port, {});
         PumpUntil([&] { return link.FConnected; });
         link.Cancel();
       },
       "socket: Accepting Canceled", Events{"Accept"}, true},
      {"accept notification with an error", true,
       [](LinkProbe& link, std::uint16_t, std::unique_ptr<TcpPeer>&) {
         px::SendMessage(link.NotifyWindow(), lhold::WM_LOOKUPDONE, link.Socket(),
                         px::MAKELPARAM(px::FD_ACCEPT, px::WSAECONNABORTED));
       },
       "socket: Error creating Data Connection", Events{"Disconnect"}, false},
      {"nothing to accept", true,
       [](LinkProbe& link, std::uint16_t, std::unique_ptr<TcpPeer>&) {
         px::SendMessage(link.NotifyWindow(), lhold::WM_LOOKUPDONE, link.Socket(), px::MAKELPARAM(px::FD_ACCEPT, 0));
       },
       "socket: Error accepting Data Connection", Events{"Disconnect"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkProbe link(nullptr);
    EventLog log;
    log.Attach(link);
    link.Listen(c.useLookupMessage);
    int high = 0;
    int low = 0;
    // high and low start at 0, so a failed parse yields port 0.
    std::sscanf(link.LocalPortString().c_str(), ",%d,%d", &high, &low);
    std::unique_ptr<TcpPeer> peer;
    // meanwhile runs before Accept, so Accept must act on a notification or cancel that arrived
    // before it was called.
    c.meanwhile(link, static_cast<std::uint16_t>(high * 256 + low), peer);
    EXPECT_EQ(Failure([&] { link.Accept(); }), c.raised);
    EXPECT_EQ(log.events, c.events);
    EXPECT_EQ(link.FCanceled, c.cancelStays);
  }
}

TEST_F(LholdStreamTest, ListenRefusesAPortBeyond16Bits) {
  LinkProbe link(nullptr);
  link.Port = 70000;
  // 70000 does not fit a 16-bit port, so Listen raises a range error instead of binding 70000 -
  // 65536 = 4464.
  EXPECT_EQ(Failure([&] { link.Listen(true); }), "range: Range check error");
}

// NthField returns field n counted from 1, keeping empty fields: in "a,,c" field 2 is empty and
// field 3 is "c". A text without the separator is its own field 1. Fields past the end, n of 0 or
// below, and any field of empty text give an empty string. The last field runs to the end, so
// field 6 of the passive-mode reply is "137)".
TEST(NthFieldTest, FieldsCountedFromOne) {
  struct Case {
    std::string text;
    char separator;
    int n;
    std::string field;
  };
  const std::string pasv = "227 Entering Passive Mode (10,0,0,1,19,137)";
  const std::vector<Case> cases = {
      {pasv, ',', 5, "19"},
      {pasv, ',', 6, "137)"},
      {pasv, ',', 1, "227 Entering Passive Mode (10"},
      {pasv, ',', 7, ""},
      {"a,,c", ',', 2, ""},
      {"a,,c", ',', 3, "c"},
      {",lead", ',', 1, ""},
      {",lead", ',', 2, "lead"},
      {"CWD dir", ' ', 1, "CWD"},
      {"word", ' ', 1, "word"},
      {"word", ' ', 0, ""},
      {"word", ' ', -1, ""},
      {"", ' ', 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lhold::NthField(c.text, c.separator, c.n), c.field) << c.text << " field " << c.n;
  }
}

}  // namespace
