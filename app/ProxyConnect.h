// How the FTP component reaches a host through the chosen proxy: each kind
// of proxy set up on the component the one way it takes.
#pragma once

#include "app/ProxyChoice.h"
#include "net/KXFtp.h"

namespace ftpmain {

// Sets `Ftp` to connect through `Proxy` (direct for kind None), replacing
// whatever an earlier host's proxy left:
//   socks5://, socks5h://, socks4a://, http:// (CONNECT): a tunnel for the
//     control connection and each passive data connection;
//   ftp://: the component's FTP proxy (Proxy, ProxyPort), told the host by
//     "USER user@host" (FirewallType FTUser); its PASV names its own relay.
void UseProxy(kxftp::TKXFTP& Ftp, const TProxy& Proxy);

}  // namespace ftpmain
