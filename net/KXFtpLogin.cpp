// TKXFTP: construction, the login and log-off, the reply dialogue and Abort.
#include "net/KXFtp.h"
#include "net/KXFtpDataConnection.h"
#include "net/KXFtpInternal.h"

namespace kxftp {

TKXFTP::TKXFTP(TComponent* owner) : TLinkhold(owner) {
  Port = 21;
  // Read notifications of the control connection need no reaction: replies
  // are read by the waiting operations themselves.
  OnDataAvailable = [](TObject*) {};
}

TKXFTP::~TKXFTP() {
  // The socket component's destructor can no longer reach this class's
  // Abort, so the data connection is cancelled here.
  Destroying();
  Abort();
  Cancel();
}

std::string TKXFTP::Transaction(const std::string& Command) { return Exchange(Command).first; }

void TKXFTP::Abort() {
  if (FDataSocket) FDataSocket->Cancel();
}

void TKXFTP::RefuseLoginLineBreaks() const {
  RefuseLineBreak(UserID);
  RefuseLineBreak(Password);
  if (FWAuthenticate) {
    RefuseLineBreak(FWUserID);
    RefuseLineBreak(FWPassword);
  }
  if (!Proxy.empty()) RefuseLineBreak(Host);
}

void TKXFTP::Connect() {
  FCanceled = false;
  if (FConnected) return;
  RefuseLoginLineBreaks();
  FTypeCommand.clear();  // a new session starts with the server's own type
  ClearInput();
  TLinkhold::Connect();
  try {
    Login();
  } catch (...) {
    // A failed login leaves the component logged off and disconnected; an
    // error of the log-off itself travels in place of the first one.
    Disconnect();
    StatusMessage(LevelDialogue, "Disconnected");
    throw;
  }
}

// An empty reply means the server has closed the connection. Closing our
// end at once makes the component read as disconnected whichever way the
// close was noticed, so no QUIT goes to a dead connection. A reply past its
// bounds ends the connection the same way.
void TKXFTP::DropClosedConnection() {
  if (FConnected) RequestCloseSocket();
}

void TKXFTP::FailConnect(const std::string& Reply) {
  if (OnConnectionFailed) OnConnectionFailed(this);
  throw FTPException(Reply);
}

// The greeting and each login step: a refusal or a close fails the
// connect (KXFtpReplies.cpp has the numbers that refuse each step). Answers
// the verdict of a reply that lets the login go on.
Verdict TKXFTP::CheckLoginReply(const Reply& reply) {
  switch (reply.verdict) {
    case Verdict::Closed: DropClosedConnection(); FailConnect(ConnectionClosedText);
    case Verdict::Refused: FailConnect(reply.first);
    default: return reply.verdict;
  }
}

Verdict TKXFTP::LoginStep(const std::string& Command, Step step) { return CheckLoginReply(Exchange(Command, step)); }

void TKXFTP::Login() {
  CheckLoginReply(ReadReply(Step::Greeting));

  if (FWAuthenticate && LoginStep("USER " + FWUserID, Step::Login) == Verdict::NeedsPassword) {
    StatusMessage(LevelDialogue, "PASS ");
    LoginStep("PASS " + FWPassword, Step::Login);
  }

  if ((UserID.empty() || Password.empty()) && OnAuthenticationNeeded) {
    bool Handled = false;
    OnAuthenticationNeeded(Handled);
    RefuseLoginLineBreaks();
  }

  // Only a 331 answer to the last USER asks for the password: the proxy's
  // USER user@host, or the plain USER that follows the other namings.
  Verdict userVerdict = Verdict::Accepted;
  if (!Proxy.empty()) {
    // Names the real server to the proxy.
    switch (FirewallType) {
      case TFirewallType::FTUser: userVerdict = LoginStep("USER " + UserID + "@" + Host, Step::ProxyNaming); break;
      case TFirewallType::FtOpen: LoginStep("OPEN " + Host, Step::ProxyNaming); break;
      case TFirewallType::FtSite: LoginStep("SITE " + Host, Step::ProxyNaming); break;
    }
  }

  if (Proxy.empty() || FirewallType != TFirewallType::FTUser) {
    StatusMessage(LevelDialogue, "USER " + UserID);
    userVerdict = LoginStep("USER " + UserID, Step::Login);
  }

  // The password itself is never reported.
  if (userVerdict == Verdict::NeedsPassword) {
    StatusMessage(LevelDialogue, "PASS ");
    LoginStep("PASS " + Password, Step::Login);
  }

  if (OnConnect) OnConnect(this);
}

void TKXFTP::Disconnect() {
  FCanceled = false;
  if (!FConnected) return;
  StatusMessage(LevelDialogue, "QUIT");
  try {
    Vendor = DefaultVendor;
    if (DataAvailable()) Read(0);
    const Reply reply = Exchange("QUIT", Step::Quit);
    if (reply.verdict == Verdict::Refused) throw FTPException(reply.first);
  } catch (...) {
    TLinkhold::Disconnect();
    throw;
  }
  TLinkhold::Disconnect();
}

}  // namespace kxftp
