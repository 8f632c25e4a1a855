// The proxy handshakes byte by byte against scripted proxy answers: what is
// sent, and whose failure each answer is (the proxy's, which ends the run,
// or the host's, which ends one try). The same handshakes against real
// proxies are in net_proxy_real_test.cpp.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/ProxyTunnel.h"

namespace {

using lhold::TTunnel;
using lhold::TTunnelKind;

// Hands out the scripted answer byte by byte as asked, records what is sent.
class ScriptedProxy final : public lhold::TTunnelChannel {
 public:
  // The whole scripted answer is fixed up front; at_ counts how much of it the code under test has
  // read so far, and it only moves forward.
  explicit ScriptedProxy(std::string answer) : answer_(std::move(answer)) {}
  // Each Send appends, so sent ends as every write in order, which RunCases compares byte for byte
  // with Case::sent.
  void Send(const std::string& Bytes) override { sent += Bytes; }
  // Returns at most Count bytes: substr clips at the end, so with 10 bytes left and Count 12 it
  // returns 10, and past the end it returns nothing. That short read is how a proxy closing in the
  // middle of a handshake is played.
  std::string Receive(std::size_t Count) override {
    const std::string bytes = answer_.substr(at_, Count);
    at_ += bytes.size();
    return bytes;
  }
  // Reads up to and including the next '\n', so a line keeps its "\r\n" or bare "\n" ending. With
  // no '\n' left it returns the rest without an ending, and an empty string once at_ reaches the
  // end.
  std::string ReceiveLine() override {
    const std::size_t end = answer_.find('\n', at_);
    // When a newline is found, end + 1 - at_ counts the newline too; with at_ 0 and the newline at
    // 16, the line is 17 bytes.
    const std::string line = answer_.substr(at_, end == std::string::npos ? std::string::npos : end + 1 - at_);
    at_ += line.size();
    return line;
  }
  // Whatever the handshake left unread. After a success RunCases expects exactly the host's
  // greeting here, which shows the tunnel code did not read past the proxy's reply.
  std::string Rest() const { return answer_.substr(at_); }
  std::string sent;

 private:
  std::string answer_;
  std::size_t at_ = 0;
};

// Each int becomes one char, so zero bytes can sit inside a string, where a string literal would
// end.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

// The name field is the text the expected failure messages quote. User and password default to
// empty, and an empty password makes RunCases skip its password check.
TTunnel Tunnel(TTunnelKind kind, const std::string& user = "", const std::string& password = "") {
  return TTunnel{kind, "proxy.test", 1080, user, password, "proxy://proxy.test:1080"};
}

// "ok", "proxy failed: ...", "unreachable: ...", "host: ...".
std::string Outcome(const TTunnel& tunnel, ScriptedProxy& proxy, const std::string& host, std::uint16_t port) {
  // OpenTunnel is called with no channel but the script, so all it reads comes from ScriptedProxy
  // and all it writes lands in sent.
  try {
    lhold::OpenTunnel(tunnel, proxy, host, port);
    return "ok";
  } catch (const lhold::EProxyFailed& e) {
    // The proxy's own failure and an unreachable host are caught before the general socket error,
    // so each keeps its own prefix. Any other exception leaves Outcome and fails the test.
    return std::string("proxy failed: ") + e.what();
  } catch (const lhold::EProxyUnreachable& e) {
    return std::string("unreachable: ") + e.what();
  } catch (const lhold::ESockError& e) {
    return std::string("host: ") + e.what();
  }
}

// One scripted exchange: the tunnel settings, the host asked for, the proxy's whole answer, and
// what must be sent and reported.
struct Case {
  const char* label;
  TTunnel tunnel;
  std::string host;
  std::string answer;
  std::string sent;     // exactly what goes to the proxy
  std::string outcome;  // the start of Outcome()
};

// Each case gets a new ScriptedProxy, so no bytes read or sent carry over, and every case asks for
// port 21.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedProxy proxy(c.answer);
    const std::string outcome = Outcome(c.tunnel, proxy, c.host, 21);
    // Only the first c.outcome.size() characters are compared, so a case can pin a whole message
    // or just a prefix such as "host: ".
    EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << outcome;
    EXPECT_EQ(proxy.sent, c.sent);
    // The password is never part of a message.
    if (!c.tunnel.Password.empty()) {
      // The outcome holds the exception's text, so this checks that the password never appears in
      // any failure message.
      EXPECT_EQ(outcome.find(c.tunnel.Password), std::string::npos);
    }
    // A handshake that succeeds leaves the host's first bytes unread.
    if (outcome == "ok") {
      EXPECT_EQ(proxy.Rest(), "220 ready\r\n");
    }
  }
}

TEST(ProxyTunnel, Socks5) {
  const std::string noAuth = Bytes({5, 1, 0});
  const std::string withAuth = Bytes({5, 2, 0, 2});
  const std::string byName = Bytes({5, 1, 0, 3, 9}) + "m.example" + Bytes({0, 21});
  const std::string byAddress = Bytes({5, 1, 0, 1, 10, 0, 0, 7, 0, 21});
  // granted ends with the host's greeting, so a successful case leaves exactly "220 ready\r\n" for
  // Rest().
  const std::string granted = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x30, 0x39}) + "220 ready\r\n";
  // Where an answer stops early, sent shows that the exchange stops with it. "socks5 never sends a
  // name" expects only noAuth sent and a "host: " outcome, and the line-break name expects nothing
  // sent at all, so both are refused before any request goes out.
  RunCases({
      {"socks5h sends the name", Tunnel(TTunnelKind::Socks5h), "m.example", Bytes({5, 0}) + granted,
       noAuth + byName, "ok"},
      {"socks5 sends the address", Tunnel(TTunnelKind::Socks5), "10.0.0.7", Bytes({5, 0}) + granted,
       noAuth + byAddress, "ok"},
      {"socks5 never sends a name", Tunnel(TTunnelKind::Socks5), "m.example", Bytes({5, 0}), noAuth, "host: "},
      {"a domain in the bound address is read whole", Tunnel(TTunnelKind::Socks5h), "m.example",
       Bytes({5, 0, 5, 0, 0, 3, 3}) + "a.b" + Bytes({0, 1}) + "220 ready\r\n", noAuth + byName, "ok"},
      {"an IPv6 bound address is read whole", Tunnel(TTunnelKind::Socks5h), "m.example",
       Bytes({5, 0, 5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1}) + "220 ready\r\n",
       noAuth + byName, "ok"},
      {"user and password (RFC 1929)", Tunnel(TTunnelKind::Socks5h, "al", "s3cret"), "m.example",
       Bytes({5, 2, 1, 0}) + granted, withAuth + Bytes({1, 2}) + "al" + Bytes({6}) + "s3cret" + byName, "ok"},
      {"credentials offered, none needed", Tunnel(TTunnelKind::Socks5h, "al", "s3cret"), "m.example",
       Bytes({5, 0}) + granted, withAuth + byName, "ok"},
      {"credentials refused", Tunnel(TTunnelKind::Socks5h, "al", "s3cret"), "m.example", Bytes({5, 2, 1, 1}),
       withAuth + Bytes({1, 2}) + "al" + Bytes({6}) + "s3cret", "proxy failed: the proxy proxy://proxy.test:1080 refused the user name"},
      {"credentials asked, none given", Tunnel(TTunnelKind::Socks5h), "m.example", Bytes({5, 0xFF}), noAuth,
       "proxy failed: the proxy proxy://proxy.test:1080 asks for a user name and password"},
      {"a rule refuses", Tunnel(TTunnelKind::Socks5h), "m.example", Bytes({5, 0, 5, 2, 0, 1, 0, 0, 0, 0, 0, 0}),
       noAuth + byName, "proxy failed: the proxy proxy://proxy.test:1080 refused the connection: connection not allowed"},
      {"host unreachable", Tunnel(TTunnelKind::Socks5h), "m.example", Bytes({5, 0, 5, 4, 0, 1, 0, 0, 0, 0, 0, 0}),
       noAuth + byName, "unreachable: the proxy proxy://proxy.test:1080 could not reach the host: host unreachable"},
      {"the host refused", Tunnel(TTunnelKind::Socks5h), "m.example", Bytes({5, 0, 5, 5, 0, 1, 0, 0, 0, 0, 0, 0}),
       noAuth + byName, "unreachable: "},
      {"closes during the handshake", Tunnel(TTunnelKind::Socks5h), "m.example", Bytes({5}), noAuth,
       "proxy failed: the proxy proxy://proxy.test:1080 closed the connection"},
      {"no SOCKS5 proxy", Tunnel(TTunnelKind::Socks5h), "m.example", "HTTP/1.1 400 Bad\r\n", noAuth,
       "proxy failed: the proxy proxy://proxy.test:1080 is no SOCKS5 proxy"},
      {"a name with a line break is not sent", Tunnel(TTunnelKind::Socks5h), "m.example\r\nX", "", "", "host: "},
  });
}

TEST(ProxyTunnel, Socks4a) {
  // Each reply is paired with whose failure it is: a rejection is unreachable, so it ends one try,
  // while the identd reply is the proxy's own failure.
  RunCases({
      {"the name after 0.0.0.1", Tunnel(TTunnelKind::Socks4a, "u"), "m.example",
       Bytes({0, 90, 0, 0, 0, 0, 0, 0}) + "220 ready\r\n",
       Bytes({4, 1, 0, 21, 0, 0, 0, 1}) + "u" + Bytes({0}) + "m.example" + Bytes({0}), "ok"},
      {"an address as it is", Tunnel(TTunnelKind::Socks4a), "10.0.0.7", Bytes({0, 90, 0, 0, 0, 0, 0, 0}) + "220 ready\r\n",
       Bytes({4, 1, 0, 21, 10, 0, 0, 7, 0}), "ok"},
      {"rejected or failed: this host only", Tunnel(TTunnelKind::Socks4a), "10.0.0.7", Bytes({0, 91, 0, 0, 0, 0, 0, 0}),
       Bytes({4, 1, 0, 21, 10, 0, 0, 7, 0}), "unreachable: "},
      {"identd: the proxy's", Tunnel(TTunnelKind::Socks4a), "10.0.0.7", Bytes({0, 92, 0, 0, 0, 0, 0, 0}),
       Bytes({4, 1, 0, 21, 10, 0, 0, 7, 0}), "proxy failed: "},
  });
}

TEST(ProxyTunnel, HttpConnect) {
  // Every expected request adds "\r\n" after its headers for the empty line that ends it, and the
  // Basic header goes between request and that line.
  const std::string request = "CONNECT m.example:21 HTTP/1.1\r\nHost: m.example:21\r\n";
  // "al:s3cret" in base64.
  const std::string basic = "Proxy-Authorization: Basic YWw6czNjcmV0\r\n";
  // 502, 503 and 504 count as the host being unreachable. A 407, a 403, an answer that is not
  // HTTP, or a close before the empty line after 200 counts as the proxy's failure.
  RunCases({
      {"200", Tunnel(TTunnelKind::HttpConnect), "m.example",
       "HTTP/1.1 200 Connection established\r\nVia: x\r\n\r\n220 ready\r\n", request + "\r\n", "ok"},
      {"HTTP/1.0 and bare line ends", Tunnel(TTunnelKind::HttpConnect), "m.example",
       "HTTP/1.0 200 OK\n\n220 ready\r\n", request + "\r\n", "ok"},
      {"Basic sent with the request", Tunnel(TTunnelKind::HttpConnect, "al", "s3cret"), "m.example",
       "HTTP/1.1 200 OK\r\n\r\n220 ready\r\n", request + basic + "\r\n", "ok"},
      {"407 without credentials", Tunnel(TTunnelKind::HttpConnect), "m.example",
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\n", request + "\r\n",
       "proxy failed: the proxy proxy://proxy.test:1080 asks for credentials, and none were given"},
      {"407 with credentials", Tunnel(TTunnelKind::HttpConnect, "al", "s3cret"), "m.example",
       "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", request + basic + "\r\n",
       "proxy failed: the proxy proxy://proxy.test:1080 refused the user name and password"},
      {"403 for the port", Tunnel(TTunnelKind::HttpConnect), "m.example", "HTTP/1.1 403 Forbidden\r\n\r\n",
       request + "\r\n", "proxy failed: the proxy proxy://proxy.test:1080 refused the connection: \"HTTP/1.1 403 Forbidden\""},
      {"502", Tunnel(TTunnelKind::HttpConnect), "m.example", "HTTP/1.1 502 Bad Gateway\r\n\r\n", request + "\r\n",
       "unreachable: "},
      {"503 (Squid's refused connect)", Tunnel(TTunnelKind::HttpConnect), "m.example",
       "HTTP/1.1 503 Service Unavailable\r\n\r\n", request + "\r\n", "unreachable: "},
      {"504", Tunnel(TTunnelKind::HttpConnect), "m.example", "HTTP/1.1 504 Gateway Timeout\r\n\r\n", request + "\r\n",
       "unreachable: "},
      {"no HTTP at all", Tunnel(TTunnelKind::HttpConnect), "m.example", "220 an FTP server\r\n", request + "\r\n",
       "proxy failed: "},
      {"closes after 200", Tunnel(TTunnelKind::HttpConnect), "m.example", "HTTP/1.1 200 OK\r\n", request + "\r\n",
       "proxy failed: "},
      {"an IPv6 host in brackets", Tunnel(TTunnelKind::HttpConnect), "fd00::2", "HTTP/1.1 200 OK\r\n\r\n220 ready\r\n",
       "CONNECT [fd00::2]:21 HTTP/1.1\r\nHost: [fd00::2]:21\r\n\r\n", "ok"},
  });
}

TEST(ProxyTunnel, Base64) {
  // Covers padding: one input byte gives two '=', two bytes give one, three give none. The last
  // case checks bytes at the top of the range.
  EXPECT_EQ(lhold::Base64(""), "");
  EXPECT_EQ(lhold::Base64("f"), "Zg==");
  EXPECT_EQ(lhold::Base64("fo"), "Zm8=");
  EXPECT_EQ(lhold::Base64("foo"), "Zm9v");
  EXPECT_EQ(lhold::Base64("Aladdin:open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(lhold::Base64("\xff\xfe"), "//4=");
}

}  // namespace
