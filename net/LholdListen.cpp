// The listening side of a connection and the local address texts.
#include <cstdio>
#include <cstring>
#include <string>

#include "net/HostAddress.h"
#include "net/Lhold.h"
#include "net/LholdInternal.h"
#include "platform/application.h"

namespace lhold {

namespace {

// The local address of a socket; false when it has none.
bool LocalAddress(px::SOCKET socket, px::SOCKADDR_INET& address) {
  int length = sizeof address;
  return px::getsockname(socket, reinterpret_cast<px::sockaddr*>(&address), &length) != px::SOCKET_ERROR;
}

// The same for the IPv4 forms (PORT): an IPv6 socket has none.
bool LocalAddress(px::SOCKET socket, px::sockaddr_in& address) {
  px::SOCKADDR_INET local{};
  if (!LocalAddress(socket, local) || local.si_family != px::WS_AF_INET) return false;
  address = local.Ipv4;
  return true;
}

}  // namespace

// With UseLookupMessage the incoming connection is announced as
// WM_LOOKUPDONE carrying FD_ACCEPT. That is the message whose handler
// raises FAsyncDone, so it is what ends Accept's wait, the same flag a host
// lookup ends its wait with. The handler reports such an accept through
// OnDisconnect, not OnAccept: a long-standing quirk of the component's event
// order that is kept as it is. The FTP download's data listener uses this
// way and has no OnDisconnect handler, so for it only the flags change.
// Without UseLookupMessage the accept comes as an ordinary FD_ACCEPT, which
// fires OnAccept but leaves FAsyncDone alone: Accept then waits until it is
// cancelled.
void TLinkhold::Listen(bool UseLookupMessage) {
  StatusMessage(LevelTrace, "Listening");
  std::strcpy(FIOBuffer, "0.0.0.0");
  FRemoteAddress.sin_addr.s_addr = px::inet_addr(FIOBuffer);  // any local address
  FRemoteAddress.sin_family = px::WS_AF_INET;
  FRemoteAddress.sin_port = px::htons(px::RangeChecked<px::u_short>(Port));
  FAsyncDone = false;
  FCloseErrorNo = 0;
  if (FSocketFamily == px::WS_AF_INET6) {
    // Any local IPv6 address (::); UseFamily made the socket IPv6.
    FRemotePeer = px::SOCKADDR_INET{};
    FRemotePeer.Ipv6.sin6_family = px::WS_AF_INET6;
    FRemotePeer.Ipv6.sin6_port = FRemoteAddress.sin_port;
    px::bind(FSocket, reinterpret_cast<const px::sockaddr*>(&FRemotePeer), sizeof(px::sockaddr_in6));
  } else {
    px::bind(FSocket, reinterpret_cast<const px::sockaddr*>(&FRemoteAddress), sizeof FRemoteAddress);
  }
  px::WSAAsyncSelect(FSocket, FNotifyWindow, UseLookupMessage ? WM_LOOKUPDONE : WM_SOCKETNOTIFY, px::FD_ACCEPT);
  px::listen(FSocket, 1);
}

px::SOCKET TLinkhold::Accept() {
  StatusMessage(LevelData, "Accepting");
  // Only a listener that asked for WM_LOOKUPDONE gets FAsyncDone from its
  // accept notification; on any other the wait ends by Cancel alone.
  px::Application().WaitUntil([this] { return FAsyncDone || FCanceled; });
  if (FCanceled) throw ESockError("Accepting Canceled");
  if (!FLastEventOK) throw ESockError("Error creating Data Connection");
  px::SOCKADDR_INET peer{};
  int length = sizeof peer;
  const px::SOCKET accepted = px::accept(FSocket, reinterpret_cast<px::sockaddr*>(&peer), &length);
  if (accepted == px::INVALID_SOCKET) {
    // For instance a wait that ended without a connection waiting.
    LastErrorNo = px::WSAGetLastError();
    throw ESockError("Error accepting Data Connection");
  }
  px::WSAAsyncSelect(accepted, FNotifyWindow, WM_SOCKETNOTIFY, internal::kNotifyEvents);
  FRemotePeer = peer;
  if (peer.si_family == px::WS_AF_INET) FRemoteAddress = peer.Ipv4;
  return accepted;
}

std::string TLinkhold::LocalAddressString() {
  px::sockaddr_in local{};
  if (!LocalAddress(FSocket, local)) return {};
  std::string text = px::inet_ntoa(local.sin_addr);
  // The PORT command wants commas: 192.168.0.5 becomes 192,168,0,5.
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text;
}

std::string TLinkhold::LocalPortString() {
  px::sockaddr_in local{};
  if (!LocalAddress(FSocket, local)) return {};
  const px::u_short port = px::ntohs(local.sin_port);
  char text[16];
  std::snprintf(text, sizeof text, ",%d,%d", port >> 8, port & 0xFF);
  return text;
}

std::string TLinkhold::LocalAddressText() {
  px::SOCKADDR_INET local{};
  if (!LocalAddress(FSocket, local)) return {};
  return AddressText(local);
}

int TLinkhold::LocalPortNumber() {
  px::SOCKADDR_INET local{};
  if (!LocalAddress(FSocket, local)) return 0;
  return px::ntohs(local.Ipv4.sin_port);  // the port field sits at the same place in both records
}

}  // namespace lhold
