// IPv6 in a private network namespace of its own (tests/support/
// ipv6_net_run.sh): lookups of both families through the tests' own name
// server, connects to IPv6 addresses named by name and by literal, a name
// whose IPv6 address drops every SYN and the reverse, and downloads from
// Debian's FTP servers listening on IPv6 in passive (EPSV) and active
// (EPRT) mode. Run alone, every test skips.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "net/HostAddress.h"
#include "net/KXFtp.h"
#include "net/Lhold.h"
#include "tests/support/fixtures/kxftp_fixture.h"
#include "tests/support/fixtures/lhold_probe.h"
#include "tests/support/fixtures/real_ftp_server.h"
#include "tests/support/fixtures/test_env.h"

// The system's socket headers after the layer's: their byte-order macros
// would rename the layer's functions.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using ftptest::FtpServerKind;
using lhold::TLinkhold;

bool InIpv6Net() {
  const char* flag = std::getenv("FTPPX_IPV6_NET");
  return flag && std::string(flag) == "1";
}

#define SKIP_OUTSIDE_IPV6_NET() \
  if (!InIpv6Net()) GTEST_SKIP() << "needs tests/support/ipv6_net_run.sh"

// A listening socket on one address that only counts: the system completes
// every handshake into its queue, and Accepted() takes what is there. What
// the server saw, not how long anything took.
class CountingListener {
 public:
  CountingListener(const std::string& address, std::uint16_t port) {
    sockaddr_storage sa{};
    socklen_t length;
    if (address.find(':') != std::string::npos) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&sa);
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(port);
      inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr);
      length = sizeof *v6;
    } else {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&sa);
      v4->sin_family = AF_INET;
      v4->sin_port = htons(port);
      inet_pton(AF_INET, address.c_str(), &v4->sin_addr);
      length = sizeof *v4;
    }
    fd_ = ::socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), length) != 0 || ::listen(fd_, 8) != 0) {
      ADD_FAILURE() << "cannot listen on " << address << " port " << port;
    }
  }
  ~CountingListener() {
    for (int fd : accepted_) ::close(fd);
    if (fd_ >= 0) ::close(fd_);
  }
  std::uint16_t Port() const {
    sockaddr_storage sa{};
    socklen_t length = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &length);
    return ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
  }
  // Takes every connection waiting; answers how many were taken in all.
  int Accepted() {
    for (int fd; (fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) accepted_.push_back(fd);
    return static_cast<int>(accepted_.size());
  }

 private:
  int fd_ = -1;
  std::vector<int> accepted_;
};

// SYNs the namespace's drop rule has dropped for `address` so far: the
// connects that started there.
int DroppedSyns(const std::string& address) {
  FILE* rules = ::popen("nft list table inet ftppx_ipv6 2>/dev/null", "r");
  if (!rules) return -1;
  int packets = -1;
  char line[512];
  while (std::fgets(line, sizeof line, rules)) {
    const std::string text = line;
    const auto at = text.find("packets ");
    if (text.find(address + " ") != std::string::npos && at != std::string::npos) {
      packets = std::atoi(text.c_str() + at + 8);
    }
  }
  ::pclose(rules);
  return packets;
}

// The namespace's address order: IPv6 first (RFC 6724), or IPv4 first
// (ipv6_net_run.sh --ipv4-first).
bool Ipv4First() {
  const char* order = std::getenv("FTPPX_IPV6_NET_ORDER");
  return order && std::string(order) == "ipv4-first";
}

std::vector<std::string> Addresses(const TLinkhold& link) {
  std::vector<std::string> texts;
  for (int i = 0; i < link.AddressCount(); ++i) texts.push_back(lhold::AddressText(link.AddressAt(i)));
  return texts;
}

TEST(Ipv6Lookup, BothFamiliesInterleavedAndTheIpv4AddressKept) {
  SKIP_OUTSIDE_IPV6_NET();
  using Texts = std::vector<std::string>;
  const struct {
    const char* host;
    std::vector<std::string> addresses;
    const char* remoteAddress;  // RemoteAddress: the first IPv4 address, or none
  } cases[] = {
      {"v6only.ftppx.test", {"fd00::2"}, "0.0.0.0"},
      {"dual.ftppx.test", Ipv4First() ? Texts{"127.0.0.2", "fd00::2"} : Texts{"fd00::2", "127.0.0.2"}, "127.0.0.2"},
      {"v4only.ftppx.test", {"127.0.0.2"}, "127.0.0.2"},
      {"[fd00::3]", {"fd00::3"}, "0.0.0.0"},
      {"fd00:0::3", {"fd00::3"}, "0.0.0.0"},
  };
  for (const auto& c : cases) {
    TLinkhold link(nullptr);
    link.Host = c.host;
    link.ResolveHost();
    EXPECT_EQ(Addresses(link), c.addresses) << c.host;
    EXPECT_STREQ(px::inet_ntoa(link.RemoteAddress().sin_addr), c.remoteAddress) << c.host;
  }
  TLinkhold link(nullptr);
  link.Host = "missing.ftppx.test";
  EXPECT_THROW(link.ResolveHost(), lhold::ESockError);
  EXPECT_EQ(link.AddressCount(), 0);
}

// What the servers saw: which listener accepted, and whether a connect to
// the silent address started (its dropped SYNs). A name whose first
// address is silent shows the race: the other family's address starts
// beside it and wins. A name whose first address answers connects there,
// and the silent one never starts.
TEST(Ipv6Connect, EachHostReachesTheServerItNames) {
  SKIP_OUTSIDE_IPV6_NET();
  const bool ipv4First = Ipv4First();
  const struct {
    const char* name;
    const char* host;
    int ipv6Accepted, ipv4Accepted;
    const char* silentAddress;  // the name's address that drops SYNs
    bool startsThere;           // whether a connect to it starts
    int socketFamily;           // of the connected socket
  } cases[] = {
      {"IPv6 only, by name", "v6only.ftppx.test", 1, 0, nullptr, false, px::WS_AF_INET6},
      {"IPv6 literal in brackets", "[fd00::2]", 1, 0, nullptr, false, px::WS_AF_INET6},
      {"bare IPv6 literal", "fd00::2", 1, 0, nullptr, false, px::WS_AF_INET6},
      {"dotted IPv4 as ever", "127.0.0.2", 0, 1, nullptr, false, px::WS_AF_INET},
      {"silent IPv6 address: IPv4 wins", "v6dead.ftppx.test", 0, 1, "fd00::dead", !ipv4First, px::WS_AF_INET},
      {"silent IPv4 address: IPv6 wins", "v4dead.ftppx.test", 1, 0, "127.0.0.9", ipv4First, px::WS_AF_INET6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountingListener ipv4("127.0.0.2", 0);
    CountingListener ipv6("fd00::2", ipv4.Port());  // one server, two families
    const int droppedBefore = c.silentAddress ? DroppedSyns(c.silentAddress) : 0;
    TLinkhold link(nullptr);
    link.Host = c.host;
    link.Port = ipv4.Port();
    link.TimeOut = 30000;
    link.Connect();
    EXPECT_TRUE(link.FConnected);
    EXPECT_EQ(link.SocketFamily(), c.socketFamily);
    EXPECT_EQ(ipv6.Accepted(), c.ipv6Accepted);
    EXPECT_EQ(ipv4.Accepted(), c.ipv4Accepted);
    if (c.silentAddress) EXPECT_EQ(DroppedSyns(c.silentAddress) > droppedBefore, c.startsThere);
    // A close gives the component its IPv4 socket back.
    link.Disconnect();
    EXPECT_EQ(link.SocketFamily(), px::WS_AF_INET);
  }
}

// Cancel ends the race: both addresses silent, the second started beside
// the first (both drop rules count its SYN), then Cancel from the message
// loop, as a user's would come.
TEST(Ipv6Connect, CancelEndsEveryAttemptOfTheRace) {
  SKIP_OUTSIDE_IPV6_NET();
  const int ipv6Before = DroppedSyns("fd00::dead"), ipv4Before = DroppedSyns("127.0.0.9");
  TLinkhold link(nullptr);
  link.Host = "silent.ftppx.test";
  link.Port = 21;
  link.TimeOut = 0;  // no limit: only Cancel can end it
  link.ReportLevel = TLinkhold::LevelTrace;
  int racing = 0;
  link.OnStatus = [&racing](px::TObject*, const std::string& text) { racing += text.rfind("Connecting to ", 0) == 0; };
  testsupport::DelayedCancel cancel(link, 1000);
  std::string failure;
  try {
    link.Connect();
  } catch (const lhold::ESockError& e) {
    failure = e.Message();
  }
  EXPECT_EQ(failure, "Connection Canceled");
  EXPECT_EQ(racing, 1);
  EXPECT_FALSE(link.FConnected);
  EXPECT_GT(DroppedSyns("fd00::dead"), ipv6Before);
  EXPECT_GT(DroppedSyns("127.0.0.9"), ipv4Before);
}

// Downloads over IPv6 from Debian's servers: EPSV in passive mode (to the
// control connection's address), EPRT in active mode, and no PASV or PORT.
class Ipv6RealServer : public testing::TestWithParam<std::tuple<FtpServerKind, bool, const char*>> {};

TEST_P(Ipv6RealServer, DownloadsOverIpv6) {
  SKIP_OUTSIDE_IPV6_NET();
  const auto [kind, passive, host] = GetParam();
  if (const std::string why = ftptest::RealFtpServer::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
  ftptest::RealFtpServer server(kind, "fd00::2");
  testenv::ScratchDir scratch;
  const std::size_t size = 300000;
  server.AddRandomFile("v6.bin", size, 6);

  kxftp::TKXFTP ftp(nullptr);
  kxtest::AnonymousLogin(ftp, host, server.Port());
  ftp.Passive = passive;
  ftp.ReportLevel = TLinkhold::LevelDialogue;
  std::vector<std::string> said;
  ftp.OnStatus = [&said](px::TObject*, const std::string& text) { said.push_back(text); };
  ftp.Connect();
  ftp.Mode(kxftp::TKXFTP::TypeImage);
  const std::string local = scratch / "v6.bin";
  ftp.Download("v6.bin", local);
  EXPECT_TRUE(ftptest::SameFileContent(local, server.Root() + "/v6.bin"));
  // The passive replies the dialogue shows: 229 to EPSV; none in active
  // mode, where the servers take EPRT (and refuse PORT on IPv6).
  std::string passiveReplies;
  for (const std::string& line : said) {
    if (line.rfind("227", 0) == 0 || line.rfind("229", 0) == 0) passiveReplies += line.substr(0, 3) + ";";
  }
  EXPECT_EQ(passiveReplies, passive ? "229;" : "");
  ftp.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Ipv6RealServer,
    testing::Combine(testing::Values(FtpServerKind::Vsftpd, FtpServerKind::Pyftpdlib), testing::Bool(),
                     testing::Values("v6only.ftppx.test", "[fd00::2]")),
    [](const auto& info) {
      return std::string(ftptest::KindName(std::get<0>(info.param))) +
             (std::get<1>(info.param) ? "_passive_" : "_active_") +
             (std::get<2>(info.param)[0] == '[' ? "literal" : "name");
    });

}  // namespace
