// Host resolution, connecting, the connection check and closing.
#include <cstring>
#include <string>

#include "net/Lhold.h"
#include "net/LholdInternal.h"
#include "platform/application.h"

namespace lhold {

void TLinkhold::ResolveHost() {
  StatusMessage(LevelTrace, "Resolve Host");
  const std::string& name = Proxy.empty() ? Host : Proxy;
  if (name.size() >= static_cast<std::size_t>(internal::kMaxChunk)) {
    // Counts as unresolved: the address of an earlier resolution must not
    // stay in place.
    FRemoteAddress.sin_addr.s_addr = 0;
    throw ESockError("Host name too long");
  }
  std::memcpy(FIOBuffer, name.c_str(), name.size() + 1);  // stops at a zero character, as a C string does

  FRemoteAddress.sin_addr.s_addr = px::inet_addr(FIOBuffer);
  if (FRemoteAddress.sin_addr.s_addr != px::WS_INADDR_NONE) return;  // a dotted address needs no lookup

  FRemoteAddress.sin_addr.s_addr = 0;
  TimerOn();
  {
    internal::ScopeExit timerOff([this] { TimerOff(); });
    FAsyncDone = false;
    FLookupHandle =
        px::WSAAsyncGetHostByName(FNotifyWindow, WM_LOOKUPDONE, FIOBuffer, FHostEntBuffer.get(), HostEntBufferSize);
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
  const auto* entry = reinterpret_cast<const px::hostent*>(FHostEntBuffer.get());
  if (!FLastEventOK || !entry->h_addr_list || !entry->h_addr_list[0]) throw ESockError("Host Lookup Failed");
  std::memcpy(&FRemoteAddress.sin_addr.s_addr, entry->h_addr_list[0], 4);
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
    if (FRemoteAddress.sin_addr.s_addr != 0) break;
    if (retries > 0 || !OnInvalidHost) throw ESockError("Null Remote Address");
    bool handled = false;
    OnInvalidHost(handled);
    if (!handled) throw ESockError("Null Remote Address");
  }

  FRemoteAddress.sin_family = px::WS_AF_INET;
  const std::int32_t port = Proxy.empty() ? Port : ProxyPort;
  FRemoteAddress.sin_port = px::htons(static_cast<px::u_short>(port & 0xFFFF));
  FAsyncDone = false;
  FLastEventOK = true;
  FConnectNotified = false;
  FCloseErrorNo = 0;
  if (px::connect(FSocket, reinterpret_cast<const px::sockaddr*>(&FRemoteAddress), sizeof FRemoteAddress) ==
      px::SOCKET_ERROR) {
    CheckSocketError(px::WSAEWOULDBLOCK);  // 10035: the connection is under way
  }

  TimerOn();
  {
    internal::ScopeExit timerOff([this] { TimerOff(); });
    // The connect notification ends the wait (an error one through
    // FLastEventOK), as do the time-out and Cancel.
    px::Application().WaitUntil(
        [this] { return FConnected || FConnectNotified || FTimedOut || FCanceled || !FLastEventOK; });
  }
  if (!FTimedOut && !FCanceled && FLastEventOK) return;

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
  px::WSAAsyncSelect(FSocket, FNotifyWindow, WM_SOCKETNOTIFY, internal::kNotifyEvents);
}

}  // namespace lhold

