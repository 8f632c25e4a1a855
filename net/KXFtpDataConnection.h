// The data connection of one TKXFTP download.
#pragma once

#include "net/KXFtp.h"

namespace kxftp {

// A TLinkhold that, when it listens for the server's data connection in
// active mode, accepts a connection only from the address the control
// connection was made to. A connection from anywhere else is closed at once,
// unread, and the wait goes on; Cancel still ends it. Without this another
// host could race the server and put its own bytes into the file.
class TDataConnection final : public TLinkhold {
 public:
  TDataConnection(TKXFTP& control, const px::SOCKADDR_INET& expectedPeer);

  px::SOCKET Accept() override;

  // Makes an accepted socket this component's socket and closes the
  // listening one directly: no OnDisconnect, no fresh socket.
  void AdoptAcceptedSocket(px::SOCKET accepted);

 private:
  TKXFTP& FControl;
  px::SOCKADDR_INET FExpectedPeer;
};

}  // namespace kxftp
