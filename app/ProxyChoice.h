// Which proxy, if any, a connection to a host goes through: the proxy's
// address as a URL, and where it is taken from. First found wins:
//   1. the option --proxy URL (or --proxy none: direct);
//   2. the environment as curl reads it: ftp_proxy, FTP_PROXY, all_proxy,
//      ALL_PROXY (lower case first), with no_proxy / NO_PROXY;
//   3. the user's system settings (Windows: the fixed list with its bypass
//      list, or what PAC/WPAD answers for the ftp:// address; elsewhere none).
// Pure: the environment and the system settings come in as functions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ftpmain {

enum class TProxyKind {
  None,     // direct
  Http,     // http://: CONNECT to the host
  Socks5,   // socks5://: the name is resolved here
  Socks5h,  // socks5h://: the proxy resolves the name
  Socks4a,  // socks4a:// (and socks4://): the proxy resolves the name
  Ftp,      // ftp://: an FTP proxy, told the host at login
};

// Every kind's port when the URL names none. curl's choice: 1080 for SOCKS
// and for HTTP alike, so a variable read by both reaches the same port; an
// FTP proxy listens where FTP does.
std::uint16_t DefaultProxyPort(TProxyKind Kind);

struct TProxy {
  TProxyKind Kind = TProxyKind::None;
  std::string Host;  // a name or an address; an IPv6 one without brackets
  std::uint16_t Port = 0;
  std::string User;      // percent-decoded
  std::string Password;  // percent-decoded; never logged or shown
  // The proxy as logs and messages name it: scheme, host and port, never
  // the credentials ("socks5h://[::1]:1080").
  std::string Name() const;
};

// Reads a proxy URL: scheme://[user[:password]@]host[:port][/]. Without a
// scheme, http:// (as curl reads its variables). False with the reason in
// `Error`; the reason never quotes the password.
bool ParseProxyUrl(const std::string& Url, TProxy& Proxy, std::string& Error);

// Whether `Host` is exempt by the no_proxy list (curl's rules): entries
// separated by commas or blanks; "*" alone exempts every host; a name
// exempts itself and every name below it (".example.com" and "example.com"
// alike); an address or range (10.0.0.0/8, [fd00::]/8, ::1) exempts the
// addresses in it. Names compare without regard to case or a final dot.
bool NoProxyMatches(const std::string& NoProxy, const std::string& Host);

// Whether `Host` is exempt by a Windows bypass list: entries separated by
// ";" or blanks, with "*" wildcards, and "<local>" for names without a dot.
bool BypassListMatches(const std::string& Bypass, const std::string& Host);

// The Windows fixed list ("ftp=h:p;socks=h:p" or "h:p") as it applies to
// an ftp:// address: the ftp= entry (an HTTP proxy), else an entry for
// every scheme (HTTP), else socks= (SOCKS4, taken as socks4a). False when
// the list names none.
bool ProxyFromWindowsList(const std::string& List, TProxy& Proxy, std::string& Error);

// The user's system settings for one URL: the list and bypass list that
// apply (PAC/WPAD answered already). False: the system names no proxy.
using TSystemProxyQuery = std::function<bool(const std::string& Url, std::string& List, std::string& Bypass)>;

struct TProxySources {
  // --proxy's value; empty when the option was not given.
  std::string Option;
  // getenv, or a test's table; null: no environment.
  std::function<const char*(const char* Name)> Environment;
  // px::SystemProxyFor, or a test's; null: none.
  TSystemProxyQuery SystemSettings;
};

struct TProxyChoice {
  TProxy Proxy;         // Kind None: direct
  std::string Source;   // "--proxy", "ftp_proxy", "the system settings"; empty when direct by default
  std::string Error;    // a proxy named but unusable (a bad URL): nothing is connected
};

// The proxy for a connection to ftp://Host:Port/.
TProxyChoice ChooseProxy(const TProxySources& Sources, const std::string& Host, std::uint16_t Port);

// The check of --proxy's value on the command line: empty when it is
// usable, else why not. A password is refused: other users see the command
// lines of running processes.
std::string CheckProxyOption(const std::string& Value);

}  // namespace ftpmain
