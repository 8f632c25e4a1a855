// TForm1's reactions to the events of KXFTP1: the status text, the progress
// bar and the messages of the failure road.
#include <chrono>
#include <string>

#include "app/FTPMain.h"
#include "app/InstallerDigest.h"
#include "platform/application.h"

namespace ftpmain {

using kxftp::TCmdType;

void TForm1::KXFTP1HostResolved(px::TObject*) { StatusBar1->SetSimpleText("Host resolved (" + KXFTP1->Host + ")"); }

void TForm1::KXFTP1Connect(px::TObject*) { StatusBar1->SetSimpleText("Connected"); }

void TForm1::KXFTP1Disconnect(px::TObject*) {
  FSocketRenewed = true;
  // The window's components close their sockets as it is destroyed.
  if (IsDestroying() || !StatusBar1) return;
  StatusBar1->SetSimpleText("Disconnected");
}

void TForm1::KXFTP1TransactionStart(px::TObject*) { StatusBar1->SetSimpleText("Beginning Data Transfer"); }

void TForm1::KXFTP1TransactionStop(px::TObject*) { StatusBar1->SetSimpleText("Data Transfer Complete"); }

void TForm1::KXFTP1PacketRecvd(px::TObject* Sender) {
  // The component counts in 32 bits, which wrap past 2 GiB; the transfer's
  // own count is kept here in 64.
  const auto bytesRecvd = static_cast<std::uint32_t>(KXFTP1->BytesRecvd());
  FReceived += bytesRecvd - FLastBytesRecvd;
  FLastBytesRecvd = bytesRecvd;
  // A mirror list is a few kilobytes: a larger one fails its download,
  // which takes the fallback, before it costs disk or memory.
  if (FSelectingServer && FReceived > kMirrorListLimit) {
    KXFTP1->Abort();
    return;
  }
  if (Unattended()) {
    // Never a negative figure on standard error.
    StatusBar1->SetSimpleText(std::to_string(FReceived) + " of " +
                              std::to_string(static_cast<std::uint32_t>(KXFTP1->BytesTotal)) + " loaded");
  } else {
    StatusBar1->SetSimpleText(std::to_string(KXFTP1->BytesRecvd()) + " of " + std::to_string(KXFTP1->BytesTotal) +
                              " loaded");
  }
  // The sequence resets the maximum before each download, so the first
  // block of a transfer sets it and later blocks leave it.
  if (ProgressBar1->Max() == 0) ProgressBar1->SetMax(KXFTP1->BytesTotal);
  ProgressBar1->SetPosition(KXFTP1->BytesRecvd());
  if (FInstallerDigest) FInstallerDigest->Written(FReceived);
  // The data connection's countdown runs from the start of the capture; it
  // restarts only from a stopped timer. Stopping it here every quarter of
  // the time-out (the capture starts it again after this handler) makes
  // the time-out a bound of silence, so a download that keeps moving is
  // never cut.
  auto* data = dynamic_cast<lhold::TLinkhold*>(Sender);
  const auto now = std::chrono::steady_clock::now();
  if (data && data->TimeOut > 0 && now - FTimeOutRestarted >= std::chrono::milliseconds(data->TimeOut / 4)) {
    FTimeOutRestarted = now;
    data->TimerOff();
  }
}

void TForm1::KXFTP1Success(TCmdType Trans_Type) {
  if (Trans_Type == TCmdType::Other) StatusBar1->SetSimpleText("DoCommand success");
}

void TForm1::KXFTP1Failure(bool&, TCmdType Trans_Type) {
  // Handled stays false: the component raises its exception afterwards.
  if (Trans_Type == TCmdType::Other) StatusBar1->SetSimpleText("DoCommand failure");
}

// Not silenced while the server is chosen; silent in a try that another
// follows.
void TForm1::KXFTP1UnSupportedFunction(TCmdType Trans_Type) {
  if (QuietFailure(KXFTP1->ReplyText)) return;
  if (Trans_Type == TCmdType::Other) px::Application().MessageBox("DoCommand unsupported");
  DownloadFailed(AtHost(KXFTP1->ReplyText));
}

void TForm1::KXFTP1InvalidHost(bool&) {
  const std::string reason = "the host \"" + KXFTP1->Host + "\" cannot be resolved";
  if (FSelectingServer || QuietFailure(reason)) return;
  px::Application().MessageBox("Unable to connect to FTP server");
  DownloadFailed(AtHost(reason));
}

void TForm1::KXFTP1ConnectionFailed(px::TObject*) {
  // The reason is the exception that follows (a refused login names its reply).
  if (FSelectingServer || QuietFailure(std::string())) return;
  px::Application().MessageBox("Connection Failed");
}

void TForm1::KXFTP1Error(px::TObject*, std::uint16_t, const std::string& Errmsg) {
  if (FSelectingServer || QuietFailure(Errmsg)) return;
  DownloadFailed(AtHost(Errmsg));
}

}  // namespace ftpmain
