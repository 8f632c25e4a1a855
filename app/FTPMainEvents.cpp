// TForm1's reactions to the events of KXFTP1: the status texts, and the
// events the run follows handed to their routes (app/RunEvents.h): the
// progress, the messages of the failure road.
#include <string>

#include "app/FTPMain.h"
#include "app/Language.h"

namespace ftpmain {

using kxftp::TCmdType;

void TForm1::KXFTP1HostResolved(px::TObject*) { StatusBar1->SetSimpleText(Format(Text("Host resolved (%1)"), {LeftToRight(KXFTP1->Host)})); }

void TForm1::KXFTP1Connect(px::TObject*) { StatusBar1->SetSimpleText(Text("Connected")); }

void TForm1::KXFTP1Disconnect(px::TObject* Sender) {
  FRunEvents.Disconnect(Sender);
  // The window's components close their sockets as it is destroyed.
  if (IsDestroying() || !StatusBar1) return;
  StatusBar1->SetSimpleText(Text("Disconnected"));
}

void TForm1::KXFTP1TransactionStart(px::TObject*) { StatusBar1->SetSimpleText(Text("Beginning Data Transfer")); }

void TForm1::KXFTP1TransactionStop(px::TObject*) { StatusBar1->SetSimpleText(Text("Data Transfer Complete")); }

void TForm1::KXFTP1PacketRecvd(px::TObject* Sender) { FRunEvents.PacketRecvd(Sender); }

void TForm1::KXFTP1Success(TCmdType Trans_Type) {
  if (Trans_Type == TCmdType::Other) StatusBar1->SetSimpleText(Text("DoCommand success"));
}

void TForm1::KXFTP1Failure(bool&, TCmdType Trans_Type) {
  // Handled stays false: the component raises its exception afterwards.
  if (Trans_Type == TCmdType::Other) StatusBar1->SetSimpleText(Text("DoCommand failure"));
}

void TForm1::KXFTP1UnSupportedFunction(TCmdType Trans_Type) { FRunEvents.UnSupportedFunction(Trans_Type); }

void TForm1::KXFTP1InvalidHost(bool& Handled) { FRunEvents.InvalidHost(Handled); }

void TForm1::KXFTP1ConnectionFailed(px::TObject* Sender) { FRunEvents.ConnectionFailed(Sender); }

void TForm1::KXFTP1Error(px::TObject* Sender, std::uint16_t Errno, const std::string& Errmsg) {
  FRunEvents.Error(Sender, Errno, Errmsg);
}

}  // namespace ftpmain
