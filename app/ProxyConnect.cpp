// The chosen proxy set up on the FTP component.
#include "app/ProxyConnect.h"

#include <memory>

#include "net/ProxyTunnel.h"

namespace ftpmain {

namespace {

// The relaying kinds and their handshakes.
bool TunnelKind(TProxyKind kind, lhold::TTunnelKind& tunnel) {
  switch (kind) {
    case TProxyKind::Socks5: tunnel = lhold::TTunnelKind::Socks5; return true;
    case TProxyKind::Socks5h: tunnel = lhold::TTunnelKind::Socks5h; return true;
    case TProxyKind::Socks4a: tunnel = lhold::TTunnelKind::Socks4a; return true;
    case TProxyKind::Http: tunnel = lhold::TTunnelKind::HttpConnect; return true;
    case TProxyKind::None:
    case TProxyKind::Ftp: return false;
  }
  return false;
}

}  // namespace

void UseProxy(kxftp::TKXFTP& Ftp, const TProxy& Proxy) {
  Ftp.Tunnel.reset();
  Ftp.Proxy.clear();
  Ftp.ProxyPort = 0;
  // Through any proxy the data connection must be one the proxy can
  // carry: the client's.
  if (Proxy.Kind != TProxyKind::None) Ftp.Passive = true;
  lhold::TTunnelKind kind{};
  if (TunnelKind(Proxy.Kind, kind)) {
    auto tunnel = std::make_shared<lhold::TTunnel>();
    tunnel->Kind = kind;
    tunnel->Host = Proxy.Host;
    tunnel->Port = Proxy.Port;
    tunnel->User = Proxy.User;
    tunnel->Password = Proxy.Password;
    tunnel->Name = Proxy.Name();
    Ftp.Tunnel = std::move(tunnel);
  } else if (Proxy.Kind == TProxyKind::Ftp) {
    Ftp.Proxy = Proxy.Host;
    Ftp.ProxyPort = Proxy.Port;
    Ftp.FirewallType = kxftp::TFirewallType::FTUser;
    // The proxy's own login, when the URL names one, before the host's.
    Ftp.FWAuthenticate = !Proxy.User.empty();
    Ftp.FWUserID = Proxy.User;
    Ftp.FWPassword = Proxy.Password;
  }
}

}  // namespace ftpmain
