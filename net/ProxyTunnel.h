// Connections relayed by a proxy: the SOCKS5 (RFC 1928, with the user and
// password of RFC 1929), SOCKS4a and HTTP CONNECT handshakes, each a short
// exchange over a connection already made to the proxy, after which the
// connection carries the host's bytes.
//
// A failure says whose it is: EProxyFailed when the proxy itself failed or
// refused the request as such (it would refuse every host), and
// EProxyUnreachable when the proxy says it could not reach the host (that
// host's try fails, another may work).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/Lhold.h"

namespace lhold {

class EProxyFailed : public ESockError {
 public:
  using ESockError::ESockError;
};

class EProxyUnreachable : public ESockError {
 public:
  using ESockError::ESockError;
};

enum class TTunnelKind : std::uint8_t {
  Socks5,       // the host's name is resolved here, the proxy gets its address
  Socks5h,      // the proxy resolves the name
  Socks4a,      // the proxy resolves the name
  HttpConnect,  // CONNECT host:port, Basic credentials when given
};

// A relaying proxy and its credentials.
struct TTunnel {
  TTunnelKind Kind = TTunnelKind::Socks5h;
  std::string Host;  // the proxy's name or address
  std::int32_t Port = 0;
  std::string User;
  std::string Password;  // never logged, shown or written
  // How messages name the proxy ("socks5h://proxy:1080"), without the
  // credentials.
  std::string Name;
};

// The bytes of a handshake, over whatever carries them (the socket
// component's blocking calls, or a test's script).
class TTunnelChannel {
 public:
  virtual ~TTunnelChannel() = default;
  virtual void Send(const std::string& Bytes) = 0;
  // Exactly `Count` bytes; fewer only when the proxy has closed.
  virtual std::string Receive(std::size_t Count) = 0;
  // One line with its end; empty when the proxy has closed.
  virtual std::string ReceiveLine() = 0;
};

// Asks the proxy for a connection to Host:Port. For Socks5, `Host` must be
// an IPv4 address in dotted form (the caller resolves a name first); the
// other kinds pass names on. Throws EProxyFailed, EProxyUnreachable, or
// ESockError for a host name that cannot be sent.
void OpenTunnel(const TTunnel& Tunnel, TTunnelChannel& Channel, const std::string& Host, std::uint16_t Port);

// RFC 4648 base64, for the Basic credentials.
std::string Base64(const std::string& Bytes);

}  // namespace lhold
