// The socket component's core: errors and their texts, the Windows Sockets
// users, status levels, the notification window, the time-out timer and
// construction without a socket.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/Lhold.h"
#include "platform/application.h"
#include "platform/test_seams.h"
#include "platform/window.h"
#include "tests/support/fixtures/lhold_probe.h"
#include "tests/support/fixtures/message_pump.h"
#include "tests/support/fixtures/peer_socket.h"
#include "tests/support/fixtures/tcp_peer.h"

namespace {

using lhold::ESockError;
using lhold::TLinkhold;
using testsupport::EventLog;
using testsupport::LinkProbe;
using testsupport::PumpFor;
using testsupport::PumpUntil;

// Each test starts by checking that the shared count of Windows Sockets users is zero. A component
// leaked by an earlier test therefore fails setup instead of skewing the counts checked below.
class LholdCoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(TLinkhold::WinsockUsers(), 0) << "a component of an earlier test is alive"; }
  void TearDown() override { PumpFor(0); }
};

// Each case sets the last socket error and calls CheckSocketError with one tolerated code. An
// ESockError with the table text is expected only for an untolerated error that has a text or
// falls in the unknown range, followed by one "Error" event. Zero, the tolerated code and 10000
// raise nothing, while 10001 raises the unknown-error text.
TEST_F(LholdCoreTest, CheckSocketErrorRaisesOnlyRealErrors) {
  struct Case {
    int lastError;
    std::uint16_t tolerated;
    std::string raised;  // empty: nothing raised
  };
  const std::vector<Case> cases = {
      {10061, 10035, "10061:Connection refused"},
      {10054, 10035, "10054:Connection reset by peer"},
      {10035, 10035, ""},
      {10061, 10061, ""},
      {10000, 10035, ""},
      {0, 10035, ""},
      {10001, 10035, "Unknown Error No. 10001"},
      {10101, 10035, "Unknown Error No. 10101"},
      {11004, 10035, "11004:Valid name, no data record of requested type"},
  };
  // A null owner suffices. The same probe serves every case, so each case attaches a fresh log,
  // and LastErrorNo must be overwritten each time, including with 0.
  LinkProbe link(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastError);
    EventLog log;
    log.Attach(link);
    px::WSASetLastError(c.lastError);
    std::string raised;
    try {
      // When nothing is raised the call must return an empty string; a raise skips this
      // expectation and lands in the catch.
      EXPECT_EQ(link.CheckSocketError(c.tolerated), "");
    } catch (const ESockError& e) {
      raised = e.Message();
    }
    EXPECT_EQ(raised, c.raised);
    const std::vector<std::string> expected =
        c.raised.empty() ? std::vector<std::string>{} : std::vector<std::string>{"Error " + std::to_string(c.lastError) + " " + c.raised};
    EXPECT_EQ(log.events, expected);
    // LastErrorNo records the error even in the cases that raise nothing, whether tolerated, zero
    // or 10000.
    EXPECT_EQ(link.LastErrorNo, c.lastError);
  }
}

// The codes sit at both ends of each block of the message table and just outside it, so a wrong
// block bound shows as a wrong text. For example, 10004 and 10071 have texts while 10003 and 10072
// fall back to the unknown-error text, and 0 yields an empty string.
TEST_F(LholdCoreTest, ErrorTextsAtTheEdgesOfTheTable) {
  struct Case {
    std::uint16_t code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, ""},
      {10003, "Unknown Error No. 10003"},
      {10004, "10004:Interrupted system call"},
      {10005, "Unknown Error No. 10005"},
      {10035, "10035:Operation would block"},
      {10059, "10059:Too many references, can't splice"},
      {10065, "10065:No route to Host"},
      {10071, "10071:Too many levels of remote in path"},
      {10072, "Unknown Error No. 10072"},
      {10090, "Unknown Error No. 10090"},
      {10091, "10091:Network subsystem is unavailable"},
      {10092, "10092:Incompatible version of WINSOCK.DLL"},
      {10093, "10093:Successful WSAStartup not yet performed"},
      {10094, "Unknown Error No. 10094"},
      {11000, "Unknown Error No. 11000"},
      {11001, "11001:Host not found"},
      {11003, "11003:Non-Recoverable error: FORMERR, REFUSED, NOTIMP"},
      {11005, "Unknown Error No. 11005"},
      {65535, "Unknown Error No. 65535"},
  };
  LinkProbe link(nullptr);
  for (const Case& c : cases) EXPECT_EQ(link.LookupErrorMessage(c.code), c.text) << c.code;
}

// Runs twice, so that starting Windows Sockets again after the last component stopped it is
// checked too. Only the first component fills the six info lines and WSAData; the second finds
// them empty, yet both count as users.
TEST_F(LholdCoreTest, FirstComponentStartsWindowsSocketsAndTheLastStopsIt) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first start" : "started again");
    auto first = std::make_unique<TLinkhold>(nullptr);
    EXPECT_EQ(TLinkhold::WinsockUsers(), 1);
    ASSERT_EQ(first->WinsockInfoCount(), 6);
    EXPECT_EQ(first->WinsockInfoLine(0), "Version= 1.1");
    const unsigned high = peersocket::SystemSocketsHighVersion();
    // The high version word holds the major number in its low byte and the minor in its high byte,
    // so 0x0102 is expected as "2.1".
    EXPECT_EQ(first->WinsockInfoLine(1), "High Version= " + std::to_string(high & 0xFF) + "." + std::to_string(high >> 8));
    const std::vector<std::string> prefixes = {"Description= ", "System= ", "Max Sockets= ", "Max Udp pack size= "};
    for (int i = 0; i < 4; ++i) {
      // rfind from position 0 only matches at the start, so a result of 0 means the line begins
      // with the prefix; the size check then requires a value after it.
      EXPECT_EQ(first->WinsockInfoLine(i + 2).rfind(prefixes[i], 0), 0u) << first->WinsockInfoLine(i + 2);
      EXPECT_GT(first->WinsockInfoLine(i + 2).size(), prefixes[i].size());
    }
    EXPECT_EQ(first->WSAData().wVersion, 0x0101);

    auto second = std::make_unique<TLinkhold>(nullptr);
    EXPECT_EQ(TLinkhold::WinsockUsers(), 2);
    EXPECT_EQ(second->WinsockInfoCount(), 0);
    EXPECT_EQ(second->WSAData().wVersion, 0);

    first.reset();
    EXPECT_EQ(TLinkhold::WinsockUsers(), 1);
    // With one user left, making a socket must still work; an INVALID_SOCKET here means destroying
    // the first component stopped Windows Sockets while the second still lives.
    const px::SOCKET probe = px::socket(px::WS_AF_INET, px::WS_SOCK_STREAM, 0);
    EXPECT_NE(probe, px::INVALID_SOCKET) << "Windows Sockets stopped while a component lives";
    px::closesocket(probe);

    second.reset();
    EXPECT_EQ(TLinkhold::WinsockUsers(), 0);
    // With the count at zero, making a socket fails with WSANOTINITIALISED, showing Windows
    // Sockets is stopped.
    EXPECT_EQ(px::socket(px::WS_AF_INET, px::WS_SOCK_STREAM, 0), px::INVALID_SOCKET);
    EXPECT_EQ(px::WSAGetLastError(), px::WSANOTINITIALISED);
  }
}

// Runs out of file descriptors, so that the component's socket cannot be
// made, while `alive` components exist.
TEST_F(LholdCoreTest, ConstructionWithoutSocketFailsAndGivesBackWhatItTook) {
  if (!peersocket::DescriptorsTaken::Supported()) GTEST_SKIP() << "no descriptor limit to lower on this system";
  // The sanitizers check an object's type through a pipe the first time
  // they meet it, which needs descriptors: meet the types involved first.
  { TLinkhold warmUp(nullptr); }
  // Throwing and catching ESockError once meets the exception type too, since the failing
  // construction below must throw one with no descriptor to spare.
  try {
    throw ESockError("warm-up");
  } catch (const ESockError& e) {
    EXPECT_EQ(e.Message(), "warm-up");
  }
  // Round 0 has no other component, so the failed construction must leave Windows Sockets stopped.
  // Round 1 keeps one alive, so the failure must neither drop the user count below 1 nor stop
  // Windows Sockets.
  for (int alive = 0; alive < 2; ++alive) {
    SCOPED_TRACE(alive);
    std::unique_ptr<TLinkhold> other = alive ? std::make_unique<TLinkhold>(nullptr) : nullptr;
    // Queued messages are handled before counting, so the count taken next is the baseline the
    // failed construction must return to.
    px::Application().ProcessMessages();
    const int descriptorsBefore = testsupport::OpenDescriptorCount();
    px::TComponent owner(nullptr);

    auto hogs = std::make_unique<peersocket::DescriptorsTaken>(descriptorsBefore + 8);
    ASSERT_TRUE(hogs->Ok());

    std::string raised;
    try {
      // Construction gets an owner, so afterwards the test can check that neither the component
      // nor its timer stayed registered with it.
      TLinkhold failing(&owner);
      ADD_FAILURE() << "construction succeeded";
    } catch (const ESockError& e) {
      raised = e.Message();
    }
    // The taken descriptors are released before the checks, so the probe socket below can be made
    // whenever Windows Sockets runs.
    hogs.reset();

    EXPECT_EQ(raised, "Initializaton of windows sockets failed");
    EXPECT_EQ(TLinkhold::WinsockUsers(), alive);
    EXPECT_EQ(owner.ComponentCount(), 0) << "the failed component or its timer stayed with the owner";
    // Every descriptor the failed construction opened must be closed again, matching the baseline
    // exactly.
    EXPECT_EQ(testsupport::OpenDescriptorCount(), descriptorsBefore);
    const px::SOCKET probe = px::socket(px::WS_AF_INET, px::WS_SOCK_STREAM, 0);
    EXPECT_EQ(probe != px::INVALID_SOCKET, alive == 1) << "Windows Sockets must run exactly while a component lives";
    if (probe != px::INVALID_SOCKET) px::closesocket(probe);
  }
}

// StatusMessage passes a text to OnStatus only when its level is at most ReportLevel. Level 4
// passes "one" and "four", 0 and -1 pass nothing, and 255 passes all three. StatusText keeps the
// last passed text, or stays empty when none passed.
TEST_F(LholdCoreTest, StatusTextsPassByLevel) {
  struct Case {
    int reportLevel;
    std::vector<std::string> passed;
  };
  const std::vector<Case> cases = {
      {0, {}},
      {-1, {}},
      {1, {"one"}},
      {4, {"one", "four"}},
      {8, {"one", "four", "eight"}},
      {255, {"one", "four", "eight"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reportLevel);
    // A fresh component per case, so StatusText starts empty and texts of earlier cases cannot
    // carry over.
    TLinkhold link(nullptr);
    link.ReportLevel = c.reportLevel;
    std::vector<std::string> seen;
    link.OnStatus = [&](px::TObject* sender, const std::string& text) {
      EXPECT_EQ(sender, &link);
      seen.push_back(text);
    };
    link.StatusMessage(1, "one");
    link.StatusMessage(4, "four");
    link.StatusMessage(8, "eight");
    EXPECT_EQ(seen, c.passed);
    EXPECT_EQ(link.StatusText(), c.passed.empty() ? "" : c.passed.back());
  }
}

// An exception from OnStatus must neither escape Abort nor stop it. The cancel flag is still set,
// and StatusText still holds "Canceling", so the text is kept even though the handler threw.
TEST_F(LholdCoreTest, FailingStatusHandlerDoesNotDisturbTheOperation) {
  LinkProbe link(nullptr);
  link.ReportLevel = 8;
  link.OnStatus = [](px::TObject*, const std::string&) { throw std::runtime_error("status handler failed"); };
  EXPECT_NO_THROW(link.Abort());
  EXPECT_TRUE(link.FCanceled);
  EXPECT_EQ(link.StatusText(), "Canceling");
}

// Each case sends one notification to the component's window and checks the resulting flags and
// events. With 1125, FD_CONNECT and FD_ACCEPT set FConnected and fire Connect or Accept, FD_READ
// fires DataAvailable, and FD_CLOSE fires Disconnect; a nonzero error suppresses the event and
// clears FLastEventOK. With 1126, a lookup end sets FAsyncDone, and FD_ACCEPT fires Disconnect.
TEST_F(LholdCoreTest, NotificationsBecomeFlagsAndEvents) {
  struct Case {
    const char* name;
    px::UINT message;
    px::WORD event;
    px::WORD error;
    std::vector<std::string> events;
    bool lastEventOK;  // also the opposite is set before, except for "default processing"
    bool connected;
    bool asyncDone;
    // For a lookup's end (1126 without FD_ACCEPT): whether it is the end of
    // the lookup under way; one whose wait is over changes nothing.
    bool currentLookup = true;
  };
  const std::vector<Case> cases = {
      {"connected", 1125, px::FD_CONNECT, 0, {"Connect"}, true, true, false},
      {"connect refused", 1125, px::FD_CONNECT, 10061, {}, false, false, false},
      {"accept", 1125, px::FD_ACCEPT, 0, {"Accept"}, true, true, false},
      {"read", 1125, px::FD_READ, 0, {"DataAvailable"}, true, false, false},
      {"out-of-band data", 1125, px::FD_OOB, 0, {}, true, false, false},
      {"close, nothing waiting", 1125, px::FD_CLOSE, 0, {"Disconnect"}, true, false, false},
      {"lookup done", 1126, 28, 0, {}, true, false, true},
      {"lookup failed", 1126, 0, 11001, {}, false, false, true},
      {"late end of a lookup whose wait is over", 1126, 0, 11001, {}, true, false, false, false},
      {"accept of a listener on the lookup message", 1126, px::FD_ACCEPT, 0, {"Disconnect"}, true, true, true},
      {"higher message with error", 1127, px::FD_CONNECT, 10061, {}, false, false, false},
      {"higher message", 2000, px::FD_CONNECT, 0, {}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkProbe link(nullptr);
    EventLog log;
    log.Attach(link);
    // A lookup end is 1126 with any event but FD_ACCEPT; 1126 with FD_ACCEPT is treated as a
    // listener's accept instead.
    const bool lookupEnd = c.message == 1126 && c.event != px::FD_ACCEPT;
    // A dropped message leaves the flag as it was; its error would clear it.
    link.FLastEventOK = lookupEnd && !c.currentLookup ? c.lastEventOK : !c.lastEventOK;
    // Setting the pending lookup handle to the probe's own socket makes the wParam sent below
    // match it. A late lookup leaves the handle unset, so its end finds no match.
    if (lookupEnd && c.currentLookup) link.FLookupHandle = link.Socket();
    EXPECT_EQ(px::SendMessage(link.NotifyWindow(), c.message, link.Socket(), px::MAKELPARAM(c.event, c.error)), 0);
    // The handle must be zero afterwards in every case: a matching lookup end clears it, and the
    // other cases never set it.
    EXPECT_EQ(link.FLookupHandle, 0u);
    EXPECT_EQ(log.events, c.events);
    EXPECT_EQ(link.FLastEventOK, c.lastEventOK);
    EXPECT_EQ(link.FConnected, c.connected);
    EXPECT_EQ(link.FAsyncDone, c.asyncDone);
    // No notification, FD_CLOSE included, may leave the component without a socket.
    EXPECT_NE(link.Socket(), px::INVALID_SOCKET);
  }
}

// Message 1124 goes to default processing. FLastEventOK keeps both its false and its true value
// despite the error in lParam, no event fires, and FConnected stays false.
TEST_F(LholdCoreTest, MessagesBelowTheNotificationsGetDefaultProcessing) {
  LinkProbe link(nullptr);
  EventLog log;
  log.Attach(link);
  for (bool before : {false, true}) {
    link.FLastEventOK = before;
    EXPECT_EQ(px::SendMessage(link.NotifyWindow(), 1124, 0, px::MAKELPARAM(px::FD_CONNECT, before ? 10061 : 0)), 0);
    EXPECT_EQ(link.FLastEventOK, before);
  }
  EXPECT_TRUE(log.events.empty());
  EXPECT_FALSE(link.FConnected);
}

// Each case installs a throwing handler and expects SendMessage still to return 0 with the flags
// as without the failure. FConnected still ends true for connect and accept, and a throwing
// OnDisconnect still leaves a socket.
TEST_F(LholdCoreTest, FailingHandlersOfNotificationsAreDropped) {
  struct Case {
    const char* name;
    std::function<void(TLinkhold&)> failIn;
    px::UINT message;
    px::WORD event;
    bool connected;
  };
  const auto fail = [](px::TObject*) { throw std::runtime_error("handler failed"); };
  const std::vector<Case> cases = {
      {"OnConnect", [&](TLinkhold& l) { l.OnConnect = fail; }, 1125, px::FD_CONNECT, true},
      {"OnAccept", [&](TLinkhold& l) { l.OnAccept = fail; }, 1125, px::FD_ACCEPT, true},
      {"OnDataAvailable", [&](TLinkhold& l) { l.OnDataAvailable = fail; }, 1125, px::FD_READ, false},
      {"OnDisconnect of a close", [&](TLinkhold& l) { l.OnDisconnect = fail; }, 1125, px::FD_CLOSE, false},
      {"OnDisconnect of a listener's accept", [&](TLinkhold& l) { l.OnDisconnect = fail; }, 1126, px::FD_ACCEPT,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkProbe link(nullptr);
    // failIn only assigns the handler; it runs when the message below arrives.
    c.failIn(link);
    EXPECT_EQ(px::SendMessage(link.NotifyWindow(), c.message, link.Socket(), px::MAKELPARAM(c.event, 0)), 0);
    EXPECT_EQ(link.FConnected, c.connected);
    EXPECT_NE(link.Socket(), px::INVALID_SOCKET) << "a failing OnDisconnect left the component without a socket";
  }
}

// TimeOut 20 with TimerOn must fire exactly once. The log shows the timer triggered and switched
// off, then Abort and Canceling, and FTimedOut, FAsyncDone and FCanceled all end true.
TEST_F(LholdCoreTest, TimeOutFiresOnceAndRaisesTheFlags) {
  LinkProbe link(nullptr);
  EventLog log;
  // The second argument makes the log record status texts too, as the "Status ..." entries
  // expected below.
  log.Attach(link, true);
  link.TimeOut = 20;
  link.TimerOn();
  ASSERT_TRUE(PumpUntil([&] { return link.FTimedOut; }));
  ASSERT_TRUE(testsupport::PumpTimerPeriods(20));  // a periodic timer would fire again meanwhile
  EXPECT_EQ(log.events, (std::vector<std::string>{"Status Timer On", "Status Timer Triggered", "Status Timer Off",
                                                  "Status Abort", "Status Canceling"}));
  EXPECT_TRUE(link.FAsyncDone);
  EXPECT_TRUE(link.FCanceled);
}

// TimeOut is left unset here and is taken as 0. TimerOn clears FTimedOut, KillTimer finds no timer
// with id 1 on the timer's window, and ten periods later nothing has fired or cancelled.
TEST_F(LholdCoreTest, TimeOutZeroStartsNoTimer) {
  LinkProbe link(nullptr);
  link.FTimedOut = true;
  link.TimerOn();
  EXPECT_FALSE(link.FTimedOut);
  EXPECT_FALSE(px::KillTimer(link.FTimer->WindowHandle(), 1));
  ASSERT_TRUE(testsupport::PumpTimerPeriods(10));  // a short time-out would have fired meanwhile
  EXPECT_FALSE(link.FTimedOut);
  EXPECT_FALSE(link.FCanceled);
}

// A negative TimeOut raises ERangeError "Range check error". FTimedOut is nevertheless cleared,
// and the timer keeps its interval of 1000 and stays disabled.
TEST_F(LholdCoreTest, NegativeTimeOutIsARangeErrorThatLeavesTheTimerAlone) {
  LinkProbe link(nullptr);
  link.FTimedOut = true;
  link.TimeOut = -1;
  try {
    link.TimerOn();
    ADD_FAILURE() << "no exception";
  } catch (const px::ERangeError& e) {
    EXPECT_EQ(e.Message(), "Range check error");
  }
  EXPECT_FALSE(link.FTimedOut);
  EXPECT_EQ(link.FTimer->Interval(), 1000u);
  EXPECT_FALSE(link.FTimer->Enabled());
}

TEST_F(LholdCoreTest, RefusedTimerFailsTimerOn) {
  LinkProbe link(nullptr);
  link.TimeOut = 50;
  // Refusal is switched off right after the call, before any expectation, so later tests get
  // timers again.
  px::RefuseTimersForTesting(true);
  std::string raised;
  try {
    link.TimerOn();
  } catch (const px::Exception& e) {
    raised = e.Message();
  }
  px::RefuseTimersForTesting(false);
  EXPECT_EQ(raised, "No Timer");
}

}  // namespace
