// A real proxy from Debian's packages on 127.0.0.1 for one test: Dante
// (SOCKS4/5, with or without a password), Squid (its stock rules, or with
// CONNECT allowed to FTP ports) or tinyproxy (CONNECT).
//
//   if (auto why = ftptest::RealProxy::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
//   ftptest::RealProxy proxy(kind);
//   ... connect to 127.0.0.1 at proxy.Port() ...
//
// The destructor stops the proxy and removes its files.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <sys/types.h>

namespace ftptest {

enum class ProxyKind {
  Dante,              // SOCKS without a login
  DanteWithPassword,  // SOCKS5 with the user and password of ProxyUser/ProxyPassword
  SquidStock,         // Squid with the stock rules: CONNECT only to 443
  SquidFtpConnect,    // Squid allowing CONNECT to 21 and above 1024 (the passive ports)
  Tinyproxy,          // tinyproxy, CONNECT to any port
};

const char* KindName(ProxyKind kind);
void PrintTo(ProxyKind kind, std::ostream* os);

// The system user Dante checks the password against (made by
// tests/support/proxy_user.sh, as root only).
constexpr const char* ProxyUser = "ftppx-proxy";
constexpr const char* ProxyPassword = "px-Proxy-pass-7";

// A loopback port above 1024 that nothing listens on (free a moment ago).
std::uint16_t UnusedLoopbackPort();

class RealProxy {
 public:
  // Why this kind cannot run here; empty when it can.
  static std::string Unavailable(ProxyKind kind);

  // Starts the proxy and waits until it takes connections. `blockedPort`:
  // a port the proxy's rules refuse (Dante), 0 for none. Throws
  // std::runtime_error when it does not start.
  explicit RealProxy(ProxyKind kind, std::uint16_t blockedPort = 0);
  ~RealProxy();
  RealProxy(const RealProxy&) = delete;
  RealProxy& operator=(const RealProxy&) = delete;

  std::uint16_t Port() const { return port_; }
  // The proxy's URL without credentials: "socks5h://127.0.0.1:PORT".
  std::string Url(const std::string& scheme) const;
  std::string Log() const;

 private:
  bool Launch();
  void Stop();

  ProxyKind kind_;
  std::uint16_t blocked_;
  std::string work_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace ftptest
