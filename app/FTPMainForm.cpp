// TForm1's construction from its description: the tables through which the
// description reaches the form's handlers and fields.
#include "app/FTPMain.h"
#include "app/KXFtpClass.h"
#include "framework/forms_loader.h"

namespace ftpmain {

// The form's description, which LoadForm below reads under the class name TForm1.
extern const char* const FTPMainFormText;

using kxftp::TFailureEvent;
using kxftp::TSuccessEvent;
using kxftp::TUnsupportedEvent;
using lhold::THandlerEvent;
using lhold::TOnErrorEvent;
using lhold::TOnHostResolved;
using px::MethodEntry;
using px::TNotifyEvent;

// FOptions and FLog are set in the initializer list, before the body loads the description and
// FormCreate runs.
TForm1::TForm1(px::TComponent* Owner, const TOptions& Options, TRunLog* Log)
    : px::TForm(Owner), FOptions(Options), FLog(Log) {
  // Comes before LoadForm, which builds the description's components, KXFTP1 among them.
  RegisterKXFtpClass();
  // Each entry pairs a handler name as the description spells it with this form's member, and the
  // template argument gives the event's signature.
  const px::TMethodTable methods{
      MethodEntry<TNotifyEvent>("FormCreate", this, &TForm1::FormCreate),
      MethodEntry<TNotifyEvent>("FormActivate", this, &TForm1::FormActivate),
      MethodEntry<TNotifyEvent>("btnCloseClick", this, &TForm1::btnCloseClick),
      MethodEntry<TNotifyEvent>("waitTimerTimer", this, &TForm1::waitTimerTimer),
      MethodEntry<TNotifyEvent>("KXFTP1Disconnect", this, &TForm1::KXFTP1Disconnect),
      MethodEntry<TNotifyEvent>("KXFTP1Connect", this, &TForm1::KXFTP1Connect),
      MethodEntry<THandlerEvent>("KXFTP1InvalidHost", this, &TForm1::KXFTP1InvalidHost),
      MethodEntry<TOnHostResolved>("KXFTP1HostResolved", this, &TForm1::KXFTP1HostResolved),
      MethodEntry<TNotifyEvent>("KXFTP1ConnectionFailed", this, &TForm1::KXFTP1ConnectionFailed),
      MethodEntry<TNotifyEvent>("KXFTP1PacketRecvd", this, &TForm1::KXFTP1PacketRecvd),
      MethodEntry<TOnErrorEvent>("KXFTP1Error", this, &TForm1::KXFTP1Error),
      MethodEntry<TNotifyEvent>("KXFTP1TransactionStart", this, &TForm1::KXFTP1TransactionStart),
      MethodEntry<TNotifyEvent>("KXFTP1TransactionStop", this, &TForm1::KXFTP1TransactionStop),
      MethodEntry<TFailureEvent>("KXFTP1Failure", this, &TForm1::KXFTP1Failure),
      MethodEntry<TSuccessEvent>("KXFTP1Success", this, &TForm1::KXFTP1Success),
      MethodEntry<TUnsupportedEvent>("KXFTP1UnSupportedFunction", this, &TForm1::KXFTP1UnSupportedFunction),
  };
  // The fields declared null in the header; once LoadForm has run, they point at the components
  // the description named.
  const px::TFieldTable fields{
      px::FieldEntry("Label1", &Label1),
      px::FieldEntry("StatusBar1", &StatusBar1),
      px::FieldEntry("btnClose", &btnClose),
      px::FieldEntry("ProgressBar1", &ProgressBar1),
      px::FieldEntry("KXFTP1", &KXFTP1),
      px::FieldEntry("waitTimer", &waitTimer),
  };
  px::LoadForm(*this, "TForm1", FTPMainFormText, methods, fields);
}

// Marks the form as being destroyed, so KXFTP1Disconnect, fired as components close their sockets,
// leaves the status bar alone.
TForm1::~TForm1() { Destroying(); }

}  // namespace ftpmain
