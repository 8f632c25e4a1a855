// TForm1's reactions to the events of KXFTP1: the status text, the progress
// bar and the messages of the failure road.
#include <string>

#include "app/FTPMain.h"
#include "app/InstallerDigest.h"
#include "platform/application.h"

namespace ftpmain {

using kxftp::TCmdType;

void TForm1::KXFTP1HostResolved(px::TObject*) { StatusBar1->SetSimpleText("Host resolved (" + KXFTP1->Host + ")"); }

void TForm1::KXFTP1Connect(px::TObject*) { StatusBar1->SetSimpleText("Connected"); }

void TForm1::KXFTP1Disconnect(px::TObject*) {
  // The window's components close their sockets as it is destroyed.
  if (IsDestroying() || !StatusBar1) return;
  StatusBar1->SetSimpleText("Disconnected");
}

void TForm1::KXFTP1TransactionStart(px::TObject*) { StatusBar1->SetSimpleText("Beginning Data Transfer"); }

void TForm1::KXFTP1TransactionStop(px::TObject*) { StatusBar1->SetSimpleText("Data Transfer Complete"); }

void TForm1::KXFTP1PacketRecvd(px::TObject*) {
  StatusBar1->SetSimpleText(std::to_string(KXFTP1->BytesRecvd()) + " of " + std::to_string(KXFTP1->BytesTotal) + " loaded");
  // The sequence resets the maximum before each download, so the first
  // block of a transfer sets it and later blocks leave it.
  if (ProgressBar1->Max() == 0) ProgressBar1->SetMax(KXFTP1->BytesTotal);
  ProgressBar1->SetPosition(KXFTP1->BytesRecvd());
  if (FInstallerDigest) FInstallerDigest->Written(static_cast<std::uint64_t>(KXFTP1->BytesRecvd()));
}

void TForm1::KXFTP1Success(TCmdType Trans_Type) {
  if (Trans_Type == TCmdType::Other) StatusBar1->SetSimpleText("DoCommand success");
}

void TForm1::KXFTP1Failure(bool&, TCmdType Trans_Type) {
  // Handled stays false: the component raises its exception afterwards.
  if (Trans_Type == TCmdType::Other) StatusBar1->SetSimpleText("DoCommand failure");
}

// Not silenced while the server is chosen.
void TForm1::KXFTP1UnSupportedFunction(TCmdType Trans_Type) {
  if (Trans_Type == TCmdType::Other) px::Application().MessageBox("DoCommand unsupported");
  DownloadFailed();
}

void TForm1::KXFTP1InvalidHost(bool&) {
  if (FSelectingServer) return;
  px::Application().MessageBox("Unable to connect to FTP server");
  DownloadFailed();
}

void TForm1::KXFTP1ConnectionFailed(px::TObject*) {
  if (FSelectingServer) return;
  px::Application().MessageBox("Connection Failed");
}

void TForm1::KXFTP1Error(px::TObject*, std::uint16_t, const std::string&) {
  if (FSelectingServer) return;
  DownloadFailed();
}

}  // namespace ftpmain
