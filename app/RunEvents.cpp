// Each event of an FTP client that the run follows, and what it becomes.
#include "app/RunEvents.h"

namespace ftpmain {

void TRunEvents::Bind(kxftp::TKXFTP& Ftp) {
  Ftp.OnDisconnect = [this](px::TObject* Sender) { Disconnect(Sender); };
  Ftp.OnInvalidHost = [this](bool& Handled) { InvalidHost(Handled); };
  Ftp.OnConnectionFailed = [this](px::TObject* Sender) { ConnectionFailed(Sender); };
  Ftp.OnError = [this](px::TObject* Sender, std::uint16_t Errno, const std::string& Errmsg) {
    Error(Sender, Errno, Errmsg);
  };
  Ftp.OnUnSupportedFunction = [this](kxftp::TCmdType Trans_Type) { UnSupportedFunction(Trans_Type); };
  Ftp.OnPacketRecvd = [this](px::TObject* Sender) { PacketRecvd(Sender); };
}

void TRunEvents::Disconnect(px::TObject*) { FRun.SocketClosed(); }

// Handled stays false: Connect raises its exception afterwards.
void TRunEvents::InvalidHost(bool&) { FRun.HostNotResolved(); }

void TRunEvents::ConnectionFailed(px::TObject*) { FRun.ConnectionFailed(); }

// The text alone is the reason; the number is in it ("10061:...").
void TRunEvents::Error(px::TObject*, std::uint16_t, const std::string& Errmsg) { FRun.SocketError(Errmsg); }

void TRunEvents::UnSupportedFunction(kxftp::TCmdType Trans_Type) { FRun.Unsupported(Trans_Type); }

void TRunEvents::PacketRecvd(px::TObject* Sender) { FRun.BlockReceived(Sender); }

}  // namespace ftpmain
