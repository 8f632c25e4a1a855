#include "net/KXFtpDataConnection.h"

namespace kxftp {

TDataConnection::TDataConnection(TKXFTP& control, px::in_addr expectedPeer)
    : TLinkhold(&control), FControl(control), FExpectedPeer(expectedPeer) {}

px::SOCKET TDataConnection::Accept() {
  for (;;) {
    const px::SOCKET accepted = TLinkhold::Accept();
    if (FRemoteAddress.sin_addr.s_addr == FExpectedPeer.s_addr) return accepted;
    const std::string intruder = px::inet_ntoa(FRemoteAddress.sin_addr);
    px::closesocket(accepted);
    FControl.StatusMessage(LevelData, "Refused data connection from " + intruder);
    // Wait for the next connection; one already queued announces itself
    // again now that accept has been called.
    FAsyncDone = false;
  }
}

void TDataConnection::AdoptAcceptedSocket(px::SOCKET accepted) {
  const px::SOCKET listening = FSocket;
  FSocket = accepted;
  FCloseErrorNo = 0;  // a connection turned away does not count
  px::closesocket(listening);
}

}  // namespace kxftp
