// The race of a name's addresses (RFC 8305): the connect of the first
// address starts; each time RaceDelay passes without a connect, or every
// connect under way has failed, the next address starts beside those under
// way. The first that connects wins: its socket becomes the component's
// (of its family, with the component's close setting) and the others are
// closed. The time-out restarts as each address starts and, once the last
// has started, ends the race; Cancel ends every attempt.
#include "net/HostAddress.h"
#include "net/Lhold.h"
#include "net/LholdInternal.h"
#include "platform/application.h"

namespace lhold {

void TLinkhold::NoteRaceResult(px::WPARAM wParam, px::LPARAM lParam) {
  if (px::LOWORD(lParam) != px::FD_CONNECT) return;
  for (RaceAttempt& attempt : FRace) {
    if (attempt.socket != wParam || attempt.connected || attempt.failed) continue;
    attempt.error = px::HIWORD(lParam);
    (attempt.error == 0 ? attempt.connected : attempt.failed) = true;
  }
}

void TLinkhold::StartRaceAttempt(int index, px::u_short networkPort) {
  px::SOCKADDR_INET address = FAddresses[index];
  address.Ipv4.sin_port = networkPort;  // at the same place in both records
  if (index > 0) StatusMessage(LevelTrace, "Connecting to " + AddressForDisplay(address));
  RaceAttempt attempt;
  attempt.index = index;
  attempt.socket = px::socket(address.si_family, px::WS_SOCK_STREAM, 0);
  if (attempt.socket == px::INVALID_SOCKET) {
    attempt.failed = true;
    attempt.error = px::WSAGetLastError();
  } else {
    px::WSAAsyncSelect(attempt.socket, FNotifyWindow, WM_RACENOTIFY, px::FD_CONNECT);
    if (px::connect(attempt.socket, reinterpret_cast<const px::sockaddr*>(&address), AddressLength(address)) ==
        px::SOCKET_ERROR) {
      // Refused at once (no route, say): this address is out of the race.
      const int error = px::WSAGetLastError();
      if (error != px::WSAEWOULDBLOCK) {
        attempt.failed = true;
        attempt.error = error;
      }
    }
  }
  FRace.push_back(attempt);
}

void TLinkhold::CloseRaceAttempts() {
  for (RaceAttempt& attempt : FRace) {
    if (attempt.socket != px::INVALID_SOCKET) px::closesocket(attempt.socket);  // drops its notifications
  }
  FRace.clear();
}

void TLinkhold::AdoptRaceWinner(std::size_t winner, px::u_short networkPort) {
  const RaceAttempt won = FRace[winner];
  FRace.erase(FRace.begin() + static_cast<std::ptrdiff_t>(winner));
  CloseRaceAttempts();
  const bool resets = FResetOnClose;
  if (FSocket != px::INVALID_SOCKET) px::closesocket(FSocket);
  FSocket = won.socket;
  FSocketFamily = FAddresses[won.index].si_family;
  FResetOnClose = false;
  if (resets) {
    internal::SetResetOnClose(FSocket);
    FResetOnClose = true;
  }
  // From here on its events come as the component's own.
  px::WSAAsyncSelect(FSocket, FNotifyWindow, WM_SOCKETNOTIFY, internal::kNotifyEvents);
  FRemotePeer = FAddresses[won.index];
  FRemotePeer.Ipv4.sin_port = networkPort;
  if (FRemotePeer.si_family == px::WS_AF_INET) FRemoteAddress.sin_addr = FRemotePeer.Ipv4.sin_addr;
  FConnectNotified = true;
  FLastEventOK = true;
  FConnected = true;
  if (OnConnect) OnConnect(this);
}

void TLinkhold::RaceAddresses(px::u_short networkPort) {
  FAsyncDone = false;
  FLastEventOK = true;
  FConnectNotified = false;
  FCloseErrorNo = 0;
  internal::ScopeExit closeLosers([this] { CloseRaceAttempts(); });
  const auto connected = [this]() -> int {
    for (std::size_t i = 0; i < FRace.size(); ++i) {
      if (FRace[i].connected) return static_cast<int>(i);
    }
    return -1;
  };
  const auto allFailed = [this] {
    for (const RaceAttempt& attempt : FRace) {
      if (!attempt.failed) return false;
    }
    return true;
  };
  int next = 0;
  int winner = -1;
  TimerOn();
  {
    internal::ScopeExit timerOff([this] { TimerOff(); });
    StartRaceAttempt(next++, networkPort);
    for (;;) {
      const bool more = next < FAddressCount;
      px::Application().WaitUntil([&] { return connected() >= 0 || allFailed() || FCanceled || FTimedOut; },
                                  more ? RaceDelay : -1);
      winner = connected();
      if (winner >= 0 || !more) break;
      if (FCanceled && !FTimedOut) break;  // Cancel
      if (FTimedOut) {
        // The time-out of an address that another follows: the race goes on.
        FTimedOut = false;
        FCanceled = false;
      }
      StartRaceAttempt(next++, networkPort);
      // Every address has its time from its own start.
      TimerOff();
      TimerOn();
    }
  }
  if (winner >= 0) {
    AdoptRaceWinner(static_cast<std::size_t>(winner), networkPort);
    return;
  }
  if (!FRace.empty() && FRace.back().error != 0) LastErrorNo = FRace.back().error;
  CloseRaceAttempts();
  if (OnConnectionFailed) OnConnectionFailed(this);
  if (FTimedOut) throw ESockError("Connection Timed out");
  if (FCanceled) throw ESockError("Connection Canceled");
  throw ESockError("Connection Failed");
}

}  // namespace lhold
