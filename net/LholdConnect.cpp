// Host resolution, connecting, the connection check and closing.
#include <cstring>
#include <string>

#include "net/HostAddress.h"
#include "net/Lhold.h"
#include "net/LholdInternal.h"
#include "platform/application.h"

namespace lhold {

void TLinkhold::ResolveHost() {
  StatusMessage(LevelTrace, "Resolve Host");
  const std::string& name = ConnectName();
  FAddressCount = 0;
  if (name.size() >= static_cast<std::size_t>(internal::kMaxChunk)) {
    // Counts as unresolved: the address of an earlier resolution must not
    // stay in place.
    FRemoteAddress.sin_addr.s_addr = 0;
    throw ESockError("Host name too long");
  }
  std::memcpy(FIOBuffer, name.c_str(), name.size() + 1);  // stops at a zero character, as a C string does

  FAddressCount = 0;
  FLookupErrorNo = 0;
  FRemoteAddress.sin_addr.s_addr = px::inet_addr(FIOBuffer);
  if (FRemoteAddress.sin_addr.s_addr != px::WS_INADDR_NONE) {
    // A dotted address needs no lookup.
    if (FRemoteAddress.sin_addr.s_addr != 0) {
      FAddresses[FAddressCount] = px::SOCKADDR_INET{};
      FAddresses[FAddressCount].Ipv4.sin_family = px::WS_AF_INET;
      FAddresses[FAddressCount++].Ipv4.sin_addr = FRemoteAddress.sin_addr;
    }
    return;
  }
  // Nor does an IPv6 address, bare or in brackets; RemoteAddress stays 0
  // (it holds IPv4 addresses only).
  FRemoteAddress.sin_addr.s_addr = 0;
  px::SOCKADDR_INET literal;
  if (ParseAddressLiteral(FIOBuffer, literal)) {
    if (!IsUnspecified(literal)) FAddresses[FAddressCount++] = literal;
    return;
  }

  TimerOn();
  {
    internal::ScopeExit timerOff([this] { TimerOff(); });
    FAsyncDone = false;
    FHostAddresses = px::HOSTADDRESSES{};
    FLookupHandle = px::WSAAsyncGetHostAddresses(FNotifyWindow, WM_LOOKUPDONE, FIOBuffer, FHostEntBuffer.get(),
                                                 HostEntBufferSize, &FHostAddresses);
    // The completion message, the time-out and Cancel each end the wait.
    px::Application().WaitUntil([this] { return FAsyncDone || FTimedOut || FCanceled; });
  }
  // A lookup whose wait ended otherwise is called off: its late end must
  // not fill the buffer or end a later wait (the handler drops it too).
  if (FLookupHandle != 0) {
    px::WSACancelAsyncRequest(FLookupHandle);
    FLookupHandle = 0;
  }

  // A time-out also raises FCanceled on a plain component: it is told first.
  // Connect passes these two on, where it swallows a failed lookup.
  if (FTimedOut) throw internal::ELookupAbort("Host Lookup Timed Out");
  if (FCanceled) throw internal::ELookupAbort("Host Lookup Canceled");
  if (!FLastEventOK || FHostAddresses.count <= 0) throw ESockError("Host Lookup Failed");
  // A name of a pool has several addresses: the first MaxAddresses of them
  // are kept, of both families in the order the lookup gives (the system's,
  // families interleaved), and Connect tries them. An unspecified address
  // is no address (Linux would connect it to this host). RemoteAddress gets
  // the first IPv4 one, as the host entry in FHostEntBuffer lists them.
  for (int i = 0; i < FHostAddresses.count && i < px::WS_MAX_HOST_ADDRESSES && FAddressCount < MaxAddresses; ++i) {
    const px::SOCKADDR_INET& found = FHostAddresses.addresses[i];
    if (IsUnspecified(found)) continue;
    FAddresses[FAddressCount++] = found;
    if (found.si_family == px::WS_AF_INET && FRemoteAddress.sin_addr.s_addr == 0) {
      FRemoteAddress.sin_addr = found.Ipv4.sin_addr;
    }
  }
  if (FAddressCount == 0) throw ESockError("Host Lookup Failed");
  if (OnHostResolved) OnHostResolved(this);
}

void TLinkhold::Connect() {
  StatusMessage(LevelTrace, "Connecting");
  FCanceled = false;
  if (FConnected) throw ESockError("Already connected");

  // OnInvalidHost buys exactly one more resolution.
  for (int retries = 0;; ++retries) {
    try {
      ResolveHost();
    } catch (const internal::ELookupAbort&) {
      throw;
    } catch (const ESockError&) {
      // Any other failure leaves the address 0 and is told below.
    }
    if (FAddressCount > 0) break;
    if (retries > 0 || !OnInvalidHost) throw ESockError("Null Remote Address");
    bool handled = false;
    OnInvalidHost(handled);
    if (!handled) throw ESockError("Null Remote Address");
  }

  ConnectRelayed();
}

void TLinkhold::ConnectAgain() {
  StatusMessage(LevelTrace, "Connecting");
  FCanceled = false;
  if (FConnected) throw ESockError("Already connected");
  FAddresses[0] = FRemotePeer;
  FAddressCount = FRemotePeer.si_family != 0 && !IsUnspecified(FRemotePeer) ? 1 : 0;
  if (FAddressCount == 0) throw ESockError("Null Remote Address");
  ConnectRelayed();
}

// Every address gets its own connect on a socket of its own. The events of
// a failure (OnError, OnConnectionFailed) come once, for the last address;
// an earlier address that fails, refuses or stays silent past its limit
// makes way for the next. Cancel ends the whole Connect.
void TLinkhold::ConnectResolved() {
  FRemoteAddress.sin_family = px::WS_AF_INET;
  const std::int32_t port = ConnectPort();
  const px::u_short networkPort = px::htons(static_cast<px::u_short>(port & 0xFFFF));
  FRemoteAddress.sin_port = networkPort;
  if (FAddressCount > 1 && RaceDelay > 0) {
    RaceAddresses(networkPort);
    return;
  }
  for (int i = 0; i < FAddressCount; ++i) {
    FRemotePeer = FAddresses[i];
    // The port field sits at the same place in both records.
    FRemotePeer.Ipv4.sin_port = networkPort;
    if (FRemotePeer.si_family == px::WS_AF_INET) FRemoteAddress.sin_addr = FRemotePeer.Ipv4.sin_addr;
    if (i > 0) {
      StatusMessage(LevelTrace, "Connecting to " + AddressForDisplay(FRemotePeer));
      RenewSocket(FRemotePeer.si_family);
    } else {
      UseFamily(FRemotePeer.si_family);
    }
    if (ConnectAddress(i + 1 == FAddressCount)) return;
  }
}

bool TLinkhold::ConnectAddress(bool last) {
  FAsyncDone = false;
  FLastEventOK = true;
  FConnectNotified = false;
  FCloseErrorNo = 0;
  if (px::connect(FSocket, reinterpret_cast<const px::sockaddr*>(&FRemotePeer), AddressLength(FRemotePeer)) ==
      px::SOCKET_ERROR) {
    if (!last) {
      // An address the system refuses at once (no route, say) is told only
      // when no other follows.
      const int error = px::WSAGetLastError();
      if (error != px::WSAEWOULDBLOCK && error > 10000) {
        LastErrorNo = error;
        return false;
      }
    } else {
      CheckSocketError(px::WSAEWOULDBLOCK);  // 10035: the connection is under way
    }
  }

  TimerOn();
  bool answered = false;
  {
    internal::ScopeExit timerOff([this] { TimerOff(); });
    // The connect notification ends the wait (an error one through
    // FLastEventOK), as do the time-out and Cancel; an address that
    // another follows also ends it after AddressTimeOut.
    const int bound = !last && AddressTimeOut > 0 ? AddressTimeOut : -1;
    answered = px::Application().WaitUntil(
        [this] { return FConnected || FConnectNotified || FTimedOut || FCanceled || !FLastEventOK; }, bound);
  }
  if (answered && !FTimedOut && !FCanceled && FLastEventOK) return true;
  if (!last && (FTimedOut || !FCanceled)) {
    // This address's own bound, or its refusal: the component goes on. The
    // time-out also cancelled it, which is taken back.
    FTimedOut = false;
    FCanceled = false;
    return false;
  }

  if (OnConnectionFailed) OnConnectionFailed(this);
  if (FTimedOut) throw ESockError("Connection Timed out");
  if (FCanceled) throw ESockError("Connection Canceled");
  throw ESockError("Connection Failed");
}

void TLinkhold::Disconnect() {
  StatusMessage(LevelTrace, "Disconnecting");
  RequestCloseSocket();
}

void TLinkhold::CheckConnection() {
  StatusMessage(LevelTrace, "Checking Connection");
  // The handler is asked once; it may connect and set Handled.
  for (bool asked = false; !FConnected; asked = true) {
    if (asked || !OnConnectionRequired) throw px::Exception("Not Connected");
    bool handled = false;
    OnConnectionRequired(handled);
    if (!handled) throw px::Exception("Not Connected");
  }
}

void TLinkhold::RequestCloseSocket() {
  StatusMessage(LevelData, "Request Close Socket");
  FConnected = false;
  if (FSocket == px::INVALID_SOCKET) return;
  if (px::closesocket(FSocket) == px::SOCKET_ERROR) {
    CheckSocketError(px::WSAEWOULDBLOCK);
    return;
  }
  // The closed handle must never stay behind: its number may be reused.
  FSocket = px::INVALID_SOCKET;
  try {
    if (!IsDestroying() && OnDisconnect) OnDisconnect(this);
  } catch (...) {
    if (!FShuttingDown) OpenFreshSocket();
    throw;
  }
  if (!FShuttingDown) OpenFreshSocket();
}

void TLinkhold::OpenFreshSocket() {
  // Protocol 0 and no linger option: this socket closes gracefully.
  const px::SOCKET fresh = px::socket(px::WS_AF_INET, px::WS_SOCK_STREAM, 0);
  if (fresh == px::INVALID_SOCKET) {
    LastErrorNo = px::WSAGetLastError();
    throw ESockError("Cannot create a fresh socket");
  }
  FSocket = fresh;
  FSocketFamily = px::WS_AF_INET;
  FResetOnClose = false;
  px::WSAAsyncSelect(FSocket, FNotifyWindow, WM_SOCKETNOTIFY, internal::kNotifyEvents);
}

void TLinkhold::UseFamily(int family) {
  if (family != FSocketFamily || FSocket == px::INVALID_SOCKET) RenewSocket(family);
}

void TLinkhold::RenewSocket(int family) {
  const bool resets = FResetOnClose;
  if (FSocket != px::INVALID_SOCKET) px::closesocket(FSocket);  // drops its notifications on their way
  FSocket = px::INVALID_SOCKET;
  FConnected = false;
  if (family == px::WS_AF_INET) {
    OpenFreshSocket();
  } else {
    const px::SOCKET fresh = px::socket(family, px::WS_SOCK_STREAM, 0);
    if (fresh == px::INVALID_SOCKET) {
      LastErrorNo = px::WSAGetLastError();
      throw ESockError("Cannot create a fresh socket");
    }
    FSocket = fresh;
    FSocketFamily = family;
    FResetOnClose = false;
    px::WSAAsyncSelect(FSocket, FNotifyWindow, WM_SOCKETNOTIFY, internal::kNotifyEvents);
  }
  if (resets) {
    internal::SetResetOnClose(FSocket);
    FResetOnClose = true;
  }
}

}  // namespace lhold

