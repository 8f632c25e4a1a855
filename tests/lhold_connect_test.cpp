// Resolving, connecting, the connection check and closing, against peers on
// loopback.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/Lhold.h"
#include "tests/support/fixtures/lhold_probe.h"
#include "tests/support/fixtures/message_pump.h"
#include "tests/support/fixtures/tcp_peer.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using lhold::ESockError;
using lhold::TLinkhold;
using testsupport::BackloggedListener;
using testsupport::DelayedCancel;
using testsupport::EventLog;
using testsupport::LinkProbe;
using testsupport::PeerEnd;
using testsupport::PumpFor;
using testsupport::PumpUntil;
using testsupport::TcpPeer;
using Events = std::vector<std::string>;

// Each test starts with no component alive and ends by pumping the messages that are left.
class LholdConnectTest : public ::testing::Test {
 protected:
  // A component left over from an earlier test would add its own sockets and events to this test's
  // counts.
  void SetUp() override { ASSERT_EQ(TLinkhold::WinsockUsers(), 0) << "a component of an earlier test is alive"; }
  void TearDown() override { PumpFor(0); }
};

// The message of the ESockError that `action` raises; empty when none.
std::string SockErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ESockError& e) {
    return e.Message();
  }
  // This is reached only when the action returns normally. Any exception other than ESockError
  // passes on to the test.
  return {};
}

// A dotted address still shows "Resolve Host" but has one timer pair and no HostResolved. A name
// first gets a lookup with its own timer pair and HostResolved, then the connect's timer pair.
TEST_F(LholdConnectTest, ConnectsByAddressByNameAndThroughTheProxy) {
  struct Case {
    const char* name;
    std::string host;
    bool throughProxy;
    Events expected;
  };
  const Events direct = {"Status Connecting", "Status Resolve Host", "Status Timer On", "Connect",
                         "Status Timer Off"};
  const std::vector<Case> cases = {
      {"dotted address: no lookup", "127.0.0.1", false, direct},
      {"name: lookup",
       "localhost",
       false,
       {"Status Connecting", "Status Resolve Host", "Status Timer On", "Status Timer Off", "HostResolved",
        "Status Timer On", "Connect", "Status Timer Off"}},
      {"proxy instead of host and port", "127.0.0.1", true, direct},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpPeer peer({});
    LinkProbe link(nullptr);
    EventLog log;
    log.Attach(link, true);
    if (c.throughProxy) {
      // Host and Port are set to values that cannot be reached. Reaching the peer therefore shows
      // that Proxy and ProxyPort were used in their place.
      link.Host = "unused.invalid";
      link.Port = 1;
      link.Proxy = c.host;
      link.ProxyPort = peer.Port();
    } else {
      link.Host = c.host;
      link.Port = peer.Port();
    }
    link.Connect();
    EXPECT_TRUE(link.FConnected);
    EXPECT_EQ(log.Without({"DataAvailable"}), c.expected);
    EXPECT_EQ(px::ntohs(link.RemoteAddress().sin_port), peer.Port());
    EXPECT_EQ(link.RemoteAddress().sin_addr.s_addr, px::inet_addr("127.0.0.1"));
    // The local address is given with commas between its four numbers, not dots.
    EXPECT_EQ(link.LocalAddressString(), "127,0,0,1");
  }
}

// The port has no listener, so the connection is refused. ConnectionFailed fires before the raise,
// and it is the only event. FLastEventOK ends false.
TEST_F(LholdConnectTest, RefusedConnectionFailsAfterTheEvent) {
  LinkProbe link(nullptr);
  EventLog log;
  log.Attach(link);
  link.Host = "127.0.0.1";
  link.Port = testsupport::UnusedPort();
  EXPECT_EQ(SockErrorOf([&] { link.Connect(); }), "Connection Failed");
  EXPECT_EQ(log.events, Events{"ConnectionFailed"});
  EXPECT_FALSE(link.FConnected);
  EXPECT_FALSE(link.FLastEventOK);
}

// "0.0.0.0" counts as unresolved: OnInvalidHost, when there is one, buys
// exactly one more resolution.
TEST_F(LholdConnectTest, UnresolvedHostAsksOnInvalidHostOnce) {
  struct Case {
    const char* name;
    bool assigned;
    bool handled;
    std::string newHost;  // set by the handler; empty: left alone
    std::string raised;
  };
  const std::vector<Case> cases = {
      {"no handler", false, false, "", "Null Remote Address"},
      {"handler leaves Handled false", true, false, "127.0.0.1", "Null Remote Address"},
      {"handled without a better host", true, true, "", "Null Remote Address"},
      {"handled with a better host", true, true, "127.0.0.1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpPeer peer({});
    LinkProbe link(nullptr);
    EventLog log;
    log.Attach(link);
    link.Host = "0.0.0.0";
    link.Port = peer.Port();
    int calls = 0;
    if (c.assigned) {
      // Every handler is entered with Handled still false.
      link.OnInvalidHost = [&](bool& handled) {
        EXPECT_FALSE(handled);
        ++calls;
        if (!c.newHost.empty()) link.Host = c.newHost;
        handled = c.handled;
      };
    }
    // Only "handled with a better host" connects, because it needs both Handled true and a host
    // that resolves. Every case with a handler calls it exactly once.
    EXPECT_EQ(SockErrorOf([&] { link.Connect(); }), c.raised);
    EXPECT_EQ(calls, c.assigned ? 1 : 0);
    EXPECT_EQ(link.FConnected, c.raised.empty());
    // A failure here gives no events at all, not even ConnectionFailed, unlike a refused
    // connection.
    const Events expected = c.raised.empty() ? Events{"Connect"} : Events{};
    EXPECT_EQ(log.Without({"DataAvailable"}), expected);
  }
}

TEST_F(LholdConnectTest, UnknownNameIsANullRemoteAddress) {
  // This test depends on a lookup that is sure to fail, which holds only inside the private
  // network namespace.
  if (!testenv::InPrivateNetwork()) GTEST_SKIP() << "needs a lookup that fails; runs with FTPPX_NETNS=1";
  struct Case {
    const char* name;
    std::string retryHost;  // empty: no OnInvalidHost
    std::string raised;
  };
  const std::vector<Case> cases = {
      {"no handler", "", "Null Remote Address"},
      {"retry fails too", "still-unknown.invalid", "Null Remote Address"},
      {"retry with a known name", "localhost", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpPeer peer({});
    LinkProbe link(nullptr);
    EventLog log;
    log.Attach(link);
    link.Host = "no-such-host.invalid";
    link.Port = peer.Port();
    int calls = 0;
    if (!c.retryHost.empty()) {
      link.OnInvalidHost = [&](bool& handled) {
        ++calls;
        // Every handler sets Handled true. The outcome then depends only on whether the new name
        // resolves.
        link.Host = c.retryHost;
        handled = true;
      };
    }
    EXPECT_EQ(SockErrorOf([&] { link.Connect(); }), c.raised);
    EXPECT_EQ(calls, c.retryHost.empty() ? 0 : 1);
    // A retry that succeeds shows HostResolved from the second lookup, then Connect. A retry that
    // fails shows nothing.
    const Events expected = c.raised.empty() ? Events{"HostResolved", "Connect"} : Events{};
    EXPECT_EQ(log.Without({"DataAvailable"}), expected);
  }
}

TEST_F(LholdConnectTest, CancelledLookupEndsConnectWithoutAskingOnInvalidHost) {
  TcpPeer peer({});
  LinkProbe link(nullptr);
  link.Host = "localhost";
  link.Port = peer.Port();
  // At this level "Timer On" statuses reach OnStatus. The first one for a name belongs to the
  // lookup's timer, so the cancel lands during the lookup.
  link.ReportLevel = 8;
  bool cancelOnce = true;
  link.OnStatus = [&](px::TObject*, const std::string& text) {
    if (text == "Timer On" && cancelOnce) {
      cancelOnce = false;
      link.Cancel();
    }
  };
  int invalidHostCalls = 0;
  link.OnInvalidHost = [&](bool&) { ++invalidHostCalls; };
  EXPECT_EQ(SockErrorOf([&] { link.Connect(); }), "Host Lookup Canceled");
  EXPECT_EQ(invalidHostCalls, 0);
  EXPECT_TRUE(link.FCanceled);
  link.Connect();  // clears the cancel at its start
  EXPECT_TRUE(link.FConnected);
}

// A host line without a name: no lookup may find this computer for it.
TEST_F(LholdConnectTest, EmptyHostNameIsANullRemoteAddress) {
  TcpPeer peer({});
  LinkProbe link(nullptr);
  EventLog log;
  log.Attach(link);
  link.Host = "";
  link.Port = peer.Port();
  // An empty host fails the same way as an unresolved one and gives no events.
  EXPECT_EQ(SockErrorOf([&] { link.Connect(); }), "Null Remote Address");
  EXPECT_FALSE(link.FConnected);
  EXPECT_EQ(log.Without({"DataAvailable"}), Events{});
}

// The end of a lookup whose wait is over must not end or fail a later
// wait. Here it arrives while a connect to a full accept queue waits: taken,
// its error would fail the connect at once ("Connection Failed"); dropped,
// the wait runs on to its time-out. A cancelled lookup is called off.
TEST_F(LholdConnectTest, ALateLookupEndDoesNotEndALaterWait) {
  // The first half cancels a lookup, and a zero FLookupHandle shows that the lookup was called
  // off. The second half checks that a stray lookup-done message does not end the connect's wait.
  BackloggedListener listener;
  LinkProbe link(nullptr);
  link.Host = "localhost";
  link.Port = listener.Port();
  link.ReportLevel = 8;
  bool cancelled = false;
  link.OnStatus = [&](px::TObject*, const std::string& text) {
    if (text != "Timer On" || cancelled) return;
    cancelled = true;
    link.Cancel();
  };
  EXPECT_EQ(SockErrorOf([&] { link.Connect(); }), "Host Lookup Canceled");
  EXPECT_EQ(link.FLookupHandle, 0u) << "called off";

  link.Host = "127.0.0.1";  // no lookup: the next Timer On is the connect's
  link.TimeOut = 200;
  bool posted = false;
  link.OnStatus = [&](px::TObject*, const std::string& text) {
    if (text != "Timer On" || posted) return;
    posted = true;
    // The message is posted as the connect's timer starts. It carries WSAHOST_NOT_FOUND as its
    // error, in the high word of the lParam. The connect must still end only by its 200 ms
    // time-out.
    px::PostMessage(link.NotifyWindow(), lhold::WM_LOOKUPDONE, link.Socket() + 1000,
                    px::MAKELPARAM(0, px::WSAHOST_NOT_FOUND));
  };
  EXPECT_EQ(SockErrorOf([&] { link.Connect(); }), "Connection Timed out");
  EXPECT_TRUE(posted);
}

TEST_F(LholdConnectTest, TooLongHostNameIsRefusedWithoutTheEarlierAddress) {
  TcpPeer first({});
  TcpPeer second({});
  LinkProbe link(nullptr);
  link.Host = "127.0.0.1";
  link.Port = first.Port();
  // The first connect leaves a remote address behind. The check at the end shows that the refused
  // host cleared it.
  link.Connect();
  link.Disconnect();
  // A 70000-character name is refused before any connect, and Connect raises Null Remote Address.
  link.Host = std::string(70000, 'a');
  link.Port = second.Port();
  EXPECT_EQ(SockErrorOf([&] { link.Connect(); }), "Null Remote Address");
  EXPECT_FALSE(link.FConnected);
  EXPECT_EQ(link.RemoteAddress().sin_addr.s_addr, 0u);
}

// A connect to a listener with a full accept queue stays pending; the wait
// ends by the time-out or by a cancel, and a time-out (which also cancels a
// plain component) reports as a time-out.
TEST_F(LholdConnectTest, PendingConnectEndsByTimeOutOrCancel) {
  struct Case {
    const char* name;
    int timeOut;
    std::uint32_t cancelAfter;  // 0: no cancel
    std::string raised;
    bool timedOut;
  };
  const std::vector<Case> cases = {
      {"time-out", 100, 0, "Connection Timed out", true},
      {"cancel", 0, 50, "Connection Canceled", false},
      {"time-out before a later cancel", 50, 400, "Connection Timed out", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackloggedListener listener;
    TcpPeer peer({});
    LinkProbe link(nullptr);
    EventLog log;
    log.Attach(link);
    link.Host = "127.0.0.1";
    link.Port = listener.Port();
    link.TimeOut = c.timeOut;
    std::unique_ptr<DelayedCancel> cancel;
    // The cancel is armed before Connect so that it fires during the blocking wait. A cancelAfter
    // of 0 means no cancel.
    if (c.cancelAfter) cancel = std::make_unique<DelayedCancel>(link, c.cancelAfter);
    EXPECT_EQ(SockErrorOf([&] { link.Connect(); }), c.raised);
    // ConnectionFailed fires exactly once, whichever way the wait ended.
    EXPECT_EQ(log.events, Events{"ConnectionFailed"});
    EXPECT_EQ(link.FTimedOut, c.timedOut);
    EXPECT_TRUE(link.FCanceled);
    EXPECT_FALSE(link.FConnected);

    // Only a close replaces the failed socket; then the next Connect works.
    link.Disconnect();
    link.TimeOut = 0;
    link.Port = peer.Port();
    link.Connect();
    EXPECT_TRUE(link.FConnected);
    // The new Connect clears the earlier cancel.
    EXPECT_FALSE(link.FCanceled);
  }
}

TEST_F(LholdConnectTest, ConnectWhileConnectedRaisesAndOnlyClearsTheCancel) {
  TcpPeer peer({});
  LinkProbe link(nullptr);
  link.Host = "127.0.0.1";
  link.Port = peer.Port();
  link.Connect();
  const px::SOCKET socket = link.Socket();
  EventLog log;
  log.Attach(link);
  // Cancelling first shows that Connect clears FCanceled even when it then refuses. The socket and
  // the connection stay as they were, with no events.
  link.Cancel();
  EXPECT_EQ(SockErrorOf([&] { link.Connect(); }), "Already connected");
  EXPECT_FALSE(link.FCanceled);
  EXPECT_TRUE(link.FConnected);
  EXPECT_EQ(link.Socket(), socket);
  EXPECT_EQ(log.Without({"DataAvailable"}), Events{});
}

TEST_F(LholdConnectTest, CheckConnectionAsksOnConnectionRequiredOnce) {
  struct Case {
    const char* name;
    bool assigned;
    bool handled;
    bool connects;
    bool raises;
  };
  const std::vector<Case> cases = {
      {"no handler", false, false, false, true},
      {"handler leaves Handled false", true, false, true, true},
      {"handled without a connection", true, true, false, true},
      {"handled after connecting", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpPeer peer({});
    LinkProbe link(nullptr);
    link.Host = "127.0.0.1";
    link.Port = peer.Port();
    int calls = 0;
    if (c.assigned) {
      // The handler connects, or not, and sets Handled. CheckConnection raises only if it is not
      // connected and Handled is not true. "Handler leaves Handled false" connects but still
      // raises.
      link.OnConnectionRequired = [&](bool& handled) {
        EXPECT_FALSE(handled);
        ++calls;
        if (c.connects) link.Connect();
        handled = c.handled;
      };
    }
    bool raised = false;
    try {
      link.CheckConnection();
    } catch (const ESockError&) {
      ADD_FAILURE() << "a socket error instead of the general exception";
    } catch (const px::Exception& e) {
      EXPECT_EQ(e.Message(), "Not Connected");
      raised = true;
    }
    EXPECT_EQ(raised, c.raises);
    EXPECT_EQ(calls, c.assigned ? 1 : 0);
  }
}

// The constructor's socket closes with a reset, a fresh socket gracefully.
TEST_F(LholdConnectTest, DisconnectReplacesTheSocketForTheNextConnect) {
  TcpPeer first({});
  TcpPeer second({});
  LinkProbe link(nullptr);
  EventLog log;
  log.Attach(link, true);
  // At this level the "Request Close Socket" status is logged.
  link.ReportLevel = 4;
  link.Host = "127.0.0.1";
  link.Port = first.Port();
  link.Connect();
  link.Disconnect();
  EXPECT_FALSE(link.FConnected);
  // The constructor's socket was closed with a reset, which the peer sees.
  EXPECT_EQ(first.WaitForEnd(), testsupport::ResetAsSeenByPeer());

  link.Port = second.Port();
  link.Connect();
  link.Disconnect();
  // The socket that Disconnect created closes gracefully, so the peer sees an ordinary close.
  EXPECT_EQ(second.WaitForEnd(), PeerEnd::ClosedByOther);
  EXPECT_EQ(log.Without({"DataAvailable"}), (Events{"Connect", "Status Request Close Socket", "Disconnect",
                                                    "Connect", "Status Request Close Socket", "Disconnect"}));
}

// A positive control for "a close notification came and went": connects a
// second component to a peer that closes at once and waits until that close
// is taken. All sockets are watched in one poll, so a close that happened
// earlier was seen no later; the posted marker behind it shows its message
// dispatched.
bool ALaterCloseIsTaken() {
  TcpPeer peer({testsupport::Close()});
  LinkProbe control(nullptr);
  control.Host = "127.0.0.1";
  control.Port = peer.Port();
  control.Connect();
  // If the peer did not end by its own script, the control is not valid and false is returned.
  if (peer.WaitForEnd() != PeerEnd::ClosedByScript) return false;
  // Both steps must succeed: first the control's close is taken, then the posted marker shows its
  // message was dispatched.
  return PumpUntil([&] { return !control.FConnected; }) && testsupport::PumpPostedMessages();
}

// The peer's close is taken only when no received byte waits.
TEST_F(LholdConnectTest, PeerCloseWaitsForUnreadData) {
  struct Case {
    const char* name;
    std::vector<testsupport::PeerStep> script;
    bool stillConnected;
  };
  const std::vector<Case> cases = {
      {"nothing waiting", {testsupport::Close()}, false},
      {"data waiting", {testsupport::Send("bye\r\n"), testsupport::Close()}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpPeer peer(c.script);
    LinkProbe link(nullptr);
    EventLog log;
    log.Attach(link);
    link.Host = "127.0.0.1";
    link.Port = peer.Port();
    link.Connect();
    const px::SOCKET socket = link.Socket();
    ASSERT_EQ(peer.WaitForEnd(), PeerEnd::ClosedByScript);
    if (c.stillConnected) {
      // The link must stay connected, so it cannot be awaited. The control shows instead that the
      // close notification has already been handled.
      ASSERT_TRUE(ALaterCloseIsTaken());  // the close notification has come and gone
    } else {
      ASSERT_TRUE(PumpUntil([&] { return !link.FConnected; }));
    }
    EXPECT_EQ(link.FConnected, c.stillConnected);
    const Events expected = c.stillConnected ? Events{"Connect"} : Events{"Connect", "Disconnect"};
    EXPECT_EQ(log.Without({"DataAvailable"}), expected);
    if (c.stillConnected) {
      EXPECT_EQ(link.Socket(), socket);
      // The buffered line can still be read after the peer's close. Once it is read, ReadLn gives
      // an empty string.
      EXPECT_EQ(link.ReadLn(), "bye\r\n");
      EXPECT_EQ(link.ReadLn(), "");
    }
  }
}

TEST_F(LholdConnectTest, DestroyingAConnectedComponentResetsQuietly) {
  TcpPeer peer({});
  // The count is taken after the peer exists, so only the component's own descriptors are
  // compared.
  const int descriptorsBefore = testsupport::OpenDescriptorCount();
  Events events;
  {
    auto link = std::make_unique<LinkProbe>(nullptr);
    link->Host = "127.0.0.1";
    link->Port = peer.Port();
    link->Connect();
    // The handlers are attached after Connect, so only events raised while the component is
    // destroyed would be recorded.
    link->ReportLevel = 8;
    link->OnStatus = [&](px::TObject*, const std::string& text) { events.push_back("Status " + text); };
    link->OnDisconnect = [&](px::TObject*) { events.push_back("Disconnect"); };
  }
  // Destroying the component raises neither a status nor a Disconnect event. The peer still sees a
  // reset, and no descriptor or socket user is left behind.
  EXPECT_EQ(events, Events{});
  EXPECT_EQ(peer.WaitForEnd(), testsupport::ResetAsSeenByPeer());
  EXPECT_EQ(testsupport::OpenDescriptorCount(), descriptorsBefore) << "a socket outlived its component";
  EXPECT_EQ(TLinkhold::WinsockUsers(), 0);
}

}  // namespace
