// TKXFTP through real proxies of Debian's packages on loopback: Dante
// (SOCKS5, SOCKS5 with a name the proxy resolves, SOCKS4a, SOCKS5 with a
// password), Squid (its stock rules, and CONNECT allowed to FTP ports) and
// tinyproxy. A download goes through the proxy for the control connection
// and each passive data connection; every failure says whose it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/KXFtp.h"
#include "net/ProxyTunnel.h"
#include "tests/support/fixtures/kxftp_fixture.h"
#include "tests/support/fixtures/real_ftp_server.h"
#include "tests/support/fixtures/real_proxy.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using ftptest::ProxyKind;
using ftptest::RealProxy;
using kxftp::TKXFTP;
using lhold::TTunnelKind;

std::shared_ptr<lhold::TTunnel> Tunnel(TTunnelKind kind, const RealProxy& proxy, const std::string& user = "",
                                       const std::string& password = "") {
  auto tunnel = std::make_shared<lhold::TTunnel>();
  tunnel->Kind = kind;
  tunnel->Host = "127.0.0.1";
  tunnel->Port = proxy.Port();
  tunnel->User = user;
  tunnel->Password = password;
  tunnel->Name = "proxy:" + std::to_string(proxy.Port());
  return tunnel;
}

std::string SkipWhy(ProxyKind kind) {
  if (std::string why = ftptest::RealFtpServer::Unavailable(ftptest::FtpServerKind::Vsftpd); !why.empty()) return why;
  return RealProxy::Unavailable(kind);
}

struct Route {
  const char* label;
  ProxyKind proxy;
  TTunnelKind kind;
  bool password;  // the proxy's test user and password are given
};

void PrintTo(const Route& route, std::ostream* os) { *os << route.label; }

class ProxyRealRoute : public testing::TestWithParam<Route> {};

// The file arrives whole, twice over one control connection (two data
// connections), and every connection went to the proxy.
TEST_P(ProxyRealRoute, DownloadsThroughTheProxy) {
  const Route route = GetParam();
  if (const std::string why = SkipWhy(route.proxy); !why.empty()) GTEST_SKIP() << why;
  ftptest::RealFtpServer server(ftptest::FtpServerKind::Vsftpd);
  RealProxy proxy(route.proxy);
  testenv::ScratchDir scratch;
  server.AddRandomFile("a.bin", 3 << 20, 7);

  TKXFTP ftp(nullptr);
  kxtest::AnonymousLogin(ftp, "127.0.0.1", server.Port());
  ftp.Passive = true;
  ftp.TimeOut = 20000;
  ftp.Tunnel = route.password ? Tunnel(route.kind, proxy, ftptest::ProxyUser, ftptest::ProxyPassword)
                              : Tunnel(route.kind, proxy);
  std::vector<std::string> status;
  ftp.ReportLevel = lhold::TLinkhold::LevelDialogue;
  ftp.OnStatus = [&](px::TObject*, const std::string& text) { status.push_back(text); };
  // The port each data connection is connected to: the proxy's, never the
  // server's passive port.
  std::set<int> dataPeers;
  ftp.OnPacketRecvd = [&](px::TObject* sender) {
    if (auto* data = dynamic_cast<lhold::TLinkhold*>(sender)) dataPeers.insert(px::ntohs(data->RemoteAddress().sin_port));
  };
  ASSERT_NO_THROW(ftp.Connect()) << proxy.Log();
  ftp.Mode(2);
  for (int round = 0; round < 2; ++round) {
    const std::string local = scratch / ("a" + std::to_string(round) + ".bin");
    ASSERT_NO_THROW(ftp.Download("a.bin", local)) << proxy.Log();
    EXPECT_TRUE(ftptest::SameFileContent(local, server.Root() + "/a.bin"));
  }
  // The control connection reached the proxy, not the server; so did the
  // data connections.
  EXPECT_EQ(ftp.RemoteAddress().sin_port, px::htons(proxy.Port()));
  EXPECT_EQ(dataPeers, (std::set<int>{proxy.Port()}));
  ftp.Disconnect();
  // The password appears in nothing the component reports.
  for (const std::string& line : status) {
    EXPECT_EQ(line.find(ftptest::ProxyPassword), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ProxyRealRoute,
    testing::Values(Route{"dante_socks5h", ProxyKind::Dante, TTunnelKind::Socks5h, false},
                    Route{"dante_socks5", ProxyKind::Dante, TTunnelKind::Socks5, false},
                    Route{"dante_socks4a", ProxyKind::Dante, TTunnelKind::Socks4a, false},
                    Route{"dante_password", ProxyKind::DanteWithPassword, TTunnelKind::Socks5h, true},
                    Route{"squid_connect", ProxyKind::SquidFtpConnect, TTunnelKind::HttpConnect, false},
                    Route{"tinyproxy_connect", ProxyKind::Tinyproxy, TTunnelKind::HttpConnect, false}),
    [](const testing::TestParamInfo<Route>& info) { return std::string(info.param.label); });

// "proxy" when the proxy failed as such, "host" when it could not reach
// the host, "ok", or the class of anything else.
std::string Whose(TKXFTP& ftp, std::string& message) {
  try {
    ftp.Connect();
    return "ok";
  } catch (const lhold::EProxyFailed& e) {
    message = e.what();
    return "proxy";
  } catch (const lhold::EProxyUnreachable& e) {
    message = e.what();
    return "host";
  } catch (const std::exception& e) {
    message = e.what();
    return "other";
  }
}

struct Refusal {
  const char* label;
  ProxyKind proxy;
  TTunnelKind kind;
  const char* user;
  const char* password;
  bool blockServerPort;  // the proxy's rules refuse the server's port
  bool closedPort;       // the host's port has no server
  const char* whose;
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.label; }

class ProxyRealRefusal : public testing::TestWithParam<Refusal> {};

// Each refusal is told apart, and the message names the proxy but never
// the password. The component is left unconnected.
TEST_P(ProxyRealRefusal, SaysWhoseFailureItIs) {
  const Refusal c = GetParam();
  if (const std::string why = SkipWhy(c.proxy); !why.empty()) GTEST_SKIP() << why;
  ftptest::RealFtpServer server(ftptest::FtpServerKind::Vsftpd);
  RealProxy proxy(c.proxy, c.blockServerPort ? server.Port() : 0);
  TKXFTP ftp(nullptr);
  kxtest::AnonymousLogin(ftp, "127.0.0.1", c.closedPort ? ftptest::UnusedLoopbackPort() : server.Port());
  ftp.Passive = true;
  ftp.TimeOut = 20000;
  ftp.Tunnel = Tunnel(c.kind, proxy, c.user, c.password);
  std::string message;
  EXPECT_EQ(Whose(ftp, message), c.whose) << message << "\n" << proxy.Log();
  EXPECT_NE(message.find(ftp.Tunnel->Name), std::string::npos) << message;
  if (*c.password) {
    EXPECT_EQ(message.find(c.password), std::string::npos) << message;
  }
  EXPECT_FALSE(ftp.FConnected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ProxyRealRefusal,
    testing::Values(
        Refusal{"dante_rule", ProxyKind::Dante, TTunnelKind::Socks5h, "", "", true, false, "proxy"},
        Refusal{"dante_closed_port", ProxyKind::Dante, TTunnelKind::Socks5h, "", "", false, true, "host"},
        Refusal{"dante_wrong_password", ProxyKind::DanteWithPassword, TTunnelKind::Socks5h, ftptest::ProxyUser,
                "not-the-password", false, false, "proxy"},
        Refusal{"dante_no_password", ProxyKind::DanteWithPassword, TTunnelKind::Socks5h, "", "", false, false,
                "proxy"},
        Refusal{"squid_stock_refuses_the_port", ProxyKind::SquidStock, TTunnelKind::HttpConnect, "", "", false, false,
                "proxy"},
        Refusal{"squid_closed_port", ProxyKind::SquidFtpConnect, TTunnelKind::HttpConnect, "", "", false, true,
                "host"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.label); });

// A proxy that is not there fails as the proxy, at once.
TEST(ProxyReal, AProxyThatCannotBeReachedIsTheProxysFailure) {
  if (const std::string why = SkipWhy(ProxyKind::Dante); !why.empty()) GTEST_SKIP() << why;
  std::uint16_t freePort = 0;
  {
    RealProxy gone(ProxyKind::Dante);
    freePort = gone.Port();
  }
  TKXFTP ftp(nullptr);
  kxtest::AnonymousLogin(ftp, "127.0.0.1", 21);
  ftp.TimeOut = 20000;
  auto tunnel = std::make_shared<lhold::TTunnel>();
  tunnel->Kind = TTunnelKind::Socks5h;
  tunnel->Host = "127.0.0.1";
  tunnel->Port = freePort;
  tunnel->Name = "socks5h://127.0.0.1:" + std::to_string(freePort);
  ftp.Tunnel = tunnel;
  std::string message;
  EXPECT_EQ(Whose(ftp, message), "proxy");
  EXPECT_NE(message.find(tunnel->Name), std::string::npos) << message;
}

}  // namespace
