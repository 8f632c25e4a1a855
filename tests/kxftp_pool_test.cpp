// Names with several addresses, against the DNS server of
// tests/support/pool_dns_run.sh (its header lists the names): a pool whose
// every lookup may name another server, and names whose first addresses
// are dead. Without that server (FTPPX_POOL_DNS unset) the tests skip;
// ctest runs them through the script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "net/KXFtp.h"
#include "tests/support/ftp_script_server.h"
#include "tests/support/kxftp_fixture.h"
#include "tests/support/named_cases.h"
#include "tests/support/tcp_peer.h"
#include "tests/support/test_env.h"

namespace {

using kxftp::TKXFTP;
using Lines = std::vector<std::string>;
using testsupport::PrintTo;

bool PoolDnsRuns() {
  const char* value = std::getenv("FTPPX_POOL_DNS");
  return value && std::string(value) == "1";
}

#define SKIP_WITHOUT_POOL_DNS() \
  if (!PoolDnsRuns()) GTEST_SKIP() << "needs the DNS server of tests/support/pool_dns_run.sh"

const std::string Content(150000, 'p');

ftptest::Site Mirror() {
  ftptest::Site site;
  site.files["f.bin"].content = Content;
  return site;
}

// Every lookup of pool.ftppx.test names the other server of the two. The
// data connection must reach the server that opened the passive port: the
// one the control connection is connected to. A second lookup of the name
// would connect to the other server, where nothing listens on that port.
TEST(KXFtpPool, TheDataConnectionGoesToTheControlConnectionsServer) {
  SKIP_WITHOUT_POOL_DNS();
  testenv::ScratchDir scratch;
  ftptest::FtpScriptServer server({{"127.0.0.2", Mirror()}, {"127.0.0.3", Mirror()}});
  for (int session = 0; session < 2; ++session) {
    TKXFTP ftp(nullptr);
    kxtest::AnonymousLogin(ftp, "pool.ftppx.test", server.Port());
    ftp.Passive = true;
    ftp.Connect();
    for (int download = 0; download < 3; ++download) {
      SCOPED_TRACE("session " + std::to_string(session) + ", download " + std::to_string(download));
      EXPECT_EQ(kxtest::Outcome([&] { ftp.Download("f.bin", scratch / "f.bin"); }), "ok");
      EXPECT_TRUE(testenv::ReadFile(scratch / "f.bin") == Content);
    }
    ftp.Disconnect();
  }
  server.WaitUntilIdle();
  // One session at each server, each with all its own downloads.
  for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
    EXPECT_EQ(server.Sessions(address), 1) << address;
    Lines retrievals;
    for (const auto& line : server.Transcript(address)) {
      if (line == "RETR f.bin") retrievals.push_back(line);
    }
    EXPECT_EQ(retrievals.size(), 3u) << address;
  }
}

// Connect tries the addresses of a name in the lookup's order, each on a
// socket of its own; an address that another follows gives way after its
// own limit (AddressTimeOut) or its silence bound (TimeOut), without
// cancelling the component. The events are those of one Connect: no
// OnConnectionFailed or OnDisconnect for an address that made way, one
// OnConnectionFailed for the last failure. The address connected is the
// one the data connection uses (the download works).
struct AddressCase {
  const char* name;
  std::string host;
  int timeOut = 0;
  int addressTimeOut = 300;
  std::string outcome = "ok";
  Lines events = {"OnConnect"};
};

const AddressCase AddressCases[] = {
    {.name = "a silent first address gives way after its own limit", .host = "dead-first.ftppx.test"},
    {.name = "a silent first address gives way after the silence bound",
     .host = "dead-first.ftppx.test",
     .timeOut = 300,
     .addressTimeOut = 0},
    {.name = "a refusing first address gives way at once", .host = "refused-first.ftppx.test", .addressTimeOut = 0},
    {.name = "the eighth address is tried", .host = "eighth.ftppx.test"},
    {.name = "a ninth address is not",
     .host = "ninth.ftppx.test",
     .outcome = "ESockError: Connection Failed",
     .events = {"OnConnectionFailed"}},
    {.name = "the last address's silence is its failure",
     .host = "dead-only.ftppx.test",
     .timeOut = 300,
     .outcome = "ESockError: Connection Timed out",
     .events = {"OnConnectionFailed"}},
};

class KXFtpAddresses : public testing::TestWithParam<AddressCase> {};

TEST_P(KXFtpAddresses, ConnectTriesTheAddressesInTurn) {
  SKIP_WITHOUT_POOL_DNS();
  const AddressCase& c = GetParam();
  testenv::ScratchDir scratch;
  ftptest::FtpScriptServer server({{"127.0.0.2", Mirror()}});
  testsupport::BackloggedListener dead("127.0.0.4", server.Port());
  Lines events;
  TKXFTP ftp(nullptr);
  kxtest::AnonymousLogin(ftp, c.host, server.Port());
  ftp.Passive = true;
  ftp.TimeOut = c.timeOut;
  ftp.AddressTimeOut = c.addressTimeOut;
  // The socket of an address that made way is renewed without OnDisconnect.
  kxtest::RecordEvents(ftp, events);
  int resolved = 0;
  ftp.OnHostResolved = [&](px::TObject*) { ++resolved; };
  EXPECT_EQ(kxtest::Outcome([&] { ftp.Connect(); }), c.outcome);
  EXPECT_EQ(resolved, 1);
  if (c.outcome == "ok") {
    EXPECT_EQ(std::string(px::inet_ntoa(ftp.RemoteAddress().sin_addr)), "127.0.0.2");
    EXPECT_EQ(kxtest::Outcome([&] { ftp.Download("f.bin", scratch / "f.bin"); }), "ok");
    EXPECT_TRUE(testenv::ReadFile(scratch / "f.bin") == Content);
    events.erase(events.begin() + 1, events.end());  // the download's own events
  } else {
    EXPECT_FALSE(ftp.FConnected);
  }
  EXPECT_EQ(events, c.events);
}

INSTANTIATE_TEST_SUITE_P(Names, KXFtpAddresses, testing::ValuesIn(AddressCases), testsupport::CaseName());

// A Cancel during a silent address ends the whole Connect: the next address
// is not tried.
TEST(KXFtpAddressesCancel, CancelEndsEveryAddress) {
  SKIP_WITHOUT_POOL_DNS();
  ftptest::FtpScriptServer server({{"127.0.0.2", Mirror()}});
  testsupport::BackloggedListener dead("127.0.0.4", server.Port());
  TKXFTP ftp(nullptr);
  kxtest::AnonymousLogin(ftp, "dead-first.ftppx.test", server.Port());
  ftp.AddressTimeOut = 0;  // without Cancel the wait would not end
  ftp.OnHostResolved = [&](px::TObject*) { ftp.Cancel(); };
  int failed = 0;
  ftp.OnConnectionFailed = [&](px::TObject*) { ++failed; };
  EXPECT_EQ(kxtest::Outcome([&] { ftp.Connect(); }), "ESockError: Connection Canceled");
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(server.Sessions("127.0.0.2"), 0);
}

// Why a name gives no address: an IPv6 host (a name with IPv6 addresses
// only, or an IPv6 address as the name) is told apart from an unknown name
// by the lookup's error, 10047 against 11001.
TEST(KXFtpLookupErrors, AnIPv6HostIsNoUnknownName) {
  SKIP_WITHOUT_POOL_DNS();
  ftptest::FtpScriptServer server({{"127.0.0.2", Mirror()}, {"127.0.0.3", Mirror()}});
  struct Case {
    const char* host;
    std::uint16_t lookupError;
  };
  const Case cases[] = {
#ifndef _WIN32
      // The Windows backend answers what the system's lookup answers here.
      {"v6-only.ftppx.test", px::WSAEAFNOSUPPORT},
#endif
      {"::1", px::WSAEAFNOSUPPORT},
      {"[fe80::1%lo]", px::WSAEAFNOSUPPORT},
      {"unknown.ftppx.test", px::WSAHOST_NOT_FOUND},
      {"pool.ftppx.test", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    TKXFTP ftp(nullptr);
    kxtest::AnonymousLogin(ftp, c.host, server.Port());
    const std::string outcome = kxtest::Outcome([&] { ftp.Connect(); });
    EXPECT_EQ(outcome, c.lookupError ? "ESockError: Null Remote Address" : "ok");
    EXPECT_EQ(ftp.LookupErrorNo(), c.lookupError);
    if (ftp.FConnected) ftp.Disconnect();
  }
}

}  // namespace
