#include "net/KXFtpDataConnection.h"

#include "net/HostAddress.h"

namespace kxftp {

TDataConnection::TDataConnection(TKXFTP& control, const px::SOCKADDR_INET& expectedPeer)
    : TLinkhold(&control), FControl(control), FExpectedPeer(expectedPeer) {}

px::SOCKET TDataConnection::Accept() {
  for (;;) {
    const px::SOCKET accepted = TLinkhold::Accept();
    if (lhold::SameHostAddress(FRemotePeer, FExpectedPeer)) return accepted;
    const std::string intruder = lhold::AddressForDisplay(FRemotePeer);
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
