// The proxy handshakes: SOCKS5 (RFC 1928/1929), SOCKS4a, HTTP CONNECT.
#include "net/ProxyTunnel.h"

#include <cstdlib>
#include <string>

namespace lhold {

namespace {

// The most header lines a CONNECT answer may have before it counts as
// broken: real proxies send a handful.
constexpr int kMaxHeaderLines = 100;

[[noreturn]] void Failed(const TTunnel& tunnel, const std::string& said) {
  throw EProxyFailed("the proxy " + tunnel.Name + " " + said);
}

[[noreturn]] void Unreachable(const TTunnel& tunnel, const std::string& said) {
  throw EProxyUnreachable("the proxy " + tunnel.Name + " could not reach the host: " + said);
}

std::string Received(const TTunnel& tunnel, TTunnelChannel& channel, std::size_t count) {
  std::string bytes = channel.Receive(count);
  if (bytes.size() < count) Failed(tunnel, "closed the connection during its handshake");
  return bytes;
}

std::string PortBytes(std::uint16_t port) {
  return std::string{static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)};
}

// A dotted IPv4 address as 4 bytes; false for anything else.
bool AddressBytes(const std::string& text, std::string& bytes) {
  bytes.clear();
  std::size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    const std::size_t end = part < 3 ? text.find('.', start) : text.size();
    if (end == std::string::npos || end == start || end - start > 3) return false;
    int value = 0;
    for (std::size_t i = start; i < end; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + (text[i] - '0');
    }
    if (value > 255) return false;
    bytes += static_cast<char>(value);
    start = end + 1;
  }
  return true;
}

// RFC 1928's reply codes: whose failure each one is, and its words.
struct TSocks5Reply {
  std::uint8_t Code;
  bool HostOnly;  // the host could not be reached; the proxy works
  const char* Text;
};
constexpr TSocks5Reply kSocks5Replies[] = {
    {1, false, "general SOCKS server failure"},
    {2, false, "connection not allowed by ruleset"},
    {3, true, "network unreachable"},
    {4, true, "host unreachable"},
    {5, true, "connection refused"},
    {6, true, "TTL expired"},
    {7, false, "command not supported"},
    {8, false, "address type not supported"},
};

void Socks5Login(const TTunnel& tunnel, TTunnelChannel& channel) {
  const bool credentials = !tunnel.User.empty() || !tunnel.Password.empty();
  // VER 5, the methods offered: none (0), and user/password (2) when given.
  channel.Send(credentials ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3));
  const std::string choice = Received(tunnel, channel, 2);
  if (choice[0] != 5) Failed(tunnel, "is no SOCKS5 proxy (it answered version " + std::to_string(choice[0]) + ")");
  const auto method = static_cast<std::uint8_t>(choice[1]);
  if (method == 0) return;
  if (method != 2 || !credentials) {
    Failed(tunnel, credentials || method != 0xFF ? "accepts none of the offered login methods"
                                                 : "asks for a user name and password, and none were given");
  }
  if (tunnel.User.size() > 255 || tunnel.Password.size() > 255)
    Failed(tunnel, "cannot be given a user name or password of more than 255 bytes");
  // RFC 1929: VER 1, ULEN, UNAME, PLEN, PASSWD; the answer VER, STATUS (0: accepted).
  channel.Send(std::string(1, '\x01') + static_cast<char>(tunnel.User.size()) + tunnel.User +
               static_cast<char>(tunnel.Password.size()) + tunnel.Password);
  const std::string status = Received(tunnel, channel, 2);
  if (status[1] != 0) Failed(tunnel, "refused the user name and password");
}

void Socks5Connect(const TTunnel& tunnel, TTunnelChannel& channel, const std::string& host, std::uint16_t port) {
  Socks5Login(tunnel, channel);
  std::string address;
  std::string request("\x05\x01\x00", 3);  // VER 5, CONNECT, reserved
  if (AddressBytes(host, address)) {
    request += '\x01' + address;
  } else if (tunnel.Kind == TTunnelKind::Socks5h) {
    if (host.size() > 255) throw ESockError("Host name too long for a SOCKS proxy");
    request += '\x03' + std::string(1, static_cast<char>(host.size())) + host;
  } else {
    throw ESockError("Host address unresolved for a SOCKS5 proxy");
  }
  channel.Send(request + PortBytes(port));
  // VER, REP, RSV, ATYP, then the bound address and port, read whole so
  // that nothing of them is taken for the host's bytes.
  const std::string reply = Received(tunnel, channel, 4);
  if (reply[0] != 5) Failed(tunnel, "broke the SOCKS5 handshake (version " + std::to_string(reply[0]) + ")");
  const auto code = static_cast<std::uint8_t>(reply[1]);
  if (code != 0) {
    for (const TSocks5Reply& row : kSocks5Replies) {
      if (row.Code != code) continue;
      const std::string said = std::string(row.Text) + " (SOCKS5 reply " + std::to_string(code) + ")";
      if (row.HostOnly) Unreachable(tunnel, said);
      Failed(tunnel, "refused the connection: " + said);
    }
    Failed(tunnel, "refused the connection with the unknown SOCKS5 reply " + std::to_string(code));
  }
  switch (reply[3]) {
    case 1: Received(tunnel, channel, 4 + 2); break;
    case 4: Received(tunnel, channel, 16 + 2); break;
    case 3: Received(tunnel, channel, static_cast<std::uint8_t>(Received(tunnel, channel, 1)[0]) + std::size_t{2}); break;
    default: Failed(tunnel, "broke the SOCKS5 handshake (address type " + std::to_string(reply[3]) + ")");
  }
}

void Socks4aConnect(const TTunnel& tunnel, TTunnelChannel& channel, const std::string& host, std::uint16_t port) {
  if (host.size() > 255) throw ESockError("Host name too long for a SOCKS proxy");
  if (tunnel.User.find('\0') != std::string::npos) Failed(tunnel, "cannot be given a user name with a zero byte");
  // VN 4, CD 1 (CONNECT), DSTPORT, DSTIP, USERID, 0; with 0.0.0.1 as the
  // address the name follows (4a).
  std::string address;
  const bool literal = AddressBytes(host, address);
  std::string request = std::string("\x04\x01", 2) + PortBytes(port) +
                        (literal ? address : std::string("\x00\x00\x00\x01", 4)) + tunnel.User + '\0';
  if (!literal) request += host + '\0';
  channel.Send(request);
  // VN 0, CD, DSTPORT, DSTIP.
  const std::string reply = Received(tunnel, channel, 8);
  if (reply[0] != 0) Failed(tunnel, "is no SOCKS4 proxy");
  switch (static_cast<std::uint8_t>(reply[1])) {
    case 90: return;
    // SOCKS4 has one answer for a rule and for an unreachable host alike;
    // it is taken as the host's, so that other hosts are still tried.
    case 91: Unreachable(tunnel, "request rejected or failed (SOCKS4 reply 91)");
    case 92: Failed(tunnel, "refused the connection: it cannot reach the identd of this host (SOCKS4 reply 92)");
    case 93: Failed(tunnel, "refused the connection: the identd answered another user (SOCKS4 reply 93)");
    default: Failed(tunnel, "broke the SOCKS4 handshake (reply " + std::to_string(static_cast<std::uint8_t>(reply[1])) + ")");
  }
}

// The status line "HTTP/1.1 200 Connection established" as its code and
// its line without the line end; 0 when it is no status line.
int StatusCode(const std::string& line, std::string& shown) {
  shown = line.substr(0, line.find_first_of("\r\n"));
  if (shown.compare(0, 5, "HTTP/") != 0) return 0;
  const std::size_t space = shown.find(' ');
  if (space == std::string::npos || space + 4 > shown.size()) return 0;
  const std::string digits = shown.substr(space + 1, 3);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::atoi(digits.c_str());
}

void HttpConnect(const TTunnel& tunnel, TTunnelChannel& channel, const std::string& host, std::uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  const std::string authority = (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  // Sent with the first request, as curl does: a proxy that closes after
  // its 407 would otherwise need a second connection.
  const bool credentials = !tunnel.User.empty() || !tunnel.Password.empty();
  if (credentials) request += "Proxy-Authorization: Basic " + Base64(tunnel.User + ":" + tunnel.Password) + "\r\n";
  channel.Send(request + "\r\n");
  std::string status;
  const int code = StatusCode(channel.ReceiveLine(), status);
  if (code == 0) Failed(tunnel, status.empty() ? "closed the connection without an answer" : "answered \"" + status + "\", which is no HTTP status");
  // The headers up to the empty line; their content is not needed.
  for (int lines = 0;; ++lines) {
    const std::string line = channel.ReceiveLine();
    if (line.empty()) {
      if (code / 100 == 2) Failed(tunnel, "closed the connection after \"" + status + "\"");
      break;
    }
    if (line == "\r\n" || line == "\n") break;
    if (lines == kMaxHeaderLines) Failed(tunnel, "sent too many header lines");
  }
  if (code / 100 == 2) return;
  if (code == 407)
    Failed(tunnel, credentials ? "refused the user name and password: \"" + status + "\""
                               : "asks for credentials, and none were given: \"" + status + "\"");
  // Squid answers 503 when the host refused or could not be reached.
  if (code == 502 || code == 503 || code == 504) Unreachable(tunnel, "\"" + status + "\"");
  Failed(tunnel, "refused the connection: \"" + status + "\"");
}

}  // namespace

std::string Base64(const std::string& Bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < Bytes.size(); i += 3) {
    const std::size_t left = Bytes.size() - i;
    std::uint32_t group = static_cast<std::uint8_t>(Bytes[i]) << 16;
    if (left > 1) group |= static_cast<std::uint8_t>(Bytes[i + 1]) << 8;
    if (left > 2) group |= static_cast<std::uint8_t>(Bytes[i + 2]);
    text += kDigits[group >> 18 & 63];
    text += kDigits[group >> 12 & 63];
    text += left > 1 ? kDigits[group >> 6 & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

void OpenTunnel(const TTunnel& Tunnel, TTunnelChannel& Channel, const std::string& Host, std::uint16_t Port) {
  // The name goes into a request line or a counted field: no control
  // characters, no blanks.
  for (char c : Host)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) throw ESockError("Host name not usable through a proxy");
  if (Host.empty()) throw ESockError("Host name not usable through a proxy");
  switch (Tunnel.Kind) {
    case TTunnelKind::Socks5:
    case TTunnelKind::Socks5h: Socks5Connect(Tunnel, Channel, Host, Port); break;
    case TTunnelKind::Socks4a: Socks4aConnect(Tunnel, Channel, Host, Port); break;
    case TTunnelKind::HttpConnect: HttpConnect(Tunnel, Channel, Host, Port); break;
  }
}

}  // namespace lhold
