// TKXFTP: construction, the login and log-off, the reply dialogue and Abort.
#include "net/KXFtp.h"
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

std::string TKXFTP::Transaction(const std::string& Command) {
  RefuseLineBreak(Command);
  std::string first = TLinkhold::Transaction(Command);
  SkipReplyContinuation(first);
  return first;
}

void TKXFTP::SkipReplyContinuation(const std::string& Line) {
  std::string line = Line;
  while (IsContinuationLine(line)) {
    line = ReadLn();
    StatusMessage(1, line);
  }
}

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
  ClearInput();
  TLinkhold::Connect();
  try {
    Login();
  } catch (...) {
    // A failed login leaves the component logged off and disconnected; an
    // error of the log-off itself travels in place of the first one.
    Disconnect();
    StatusMessage(1, "Disconnected");
    throw;
  }
}

// An empty reply means the server has closed the connection. Closing our
// end at once makes the component read as disconnected whichever way the
// close was noticed, so no QUIT goes to a dead connection.
void TKXFTP::DropClosedConnection() {
  if (FConnected) RequestCloseSocket();
}

void TKXFTP::FailConnect(const std::string& Reply) {
  if (OnConnectionFailed) OnConnectionFailed(this);
  throw FTPException(Reply);
}

void TKXFTP::ReadGreeting() {
  const std::string first = ReadLn();
  StatusMessage(1, first);
  std::string line = first;
  while (IsContinuationLine(line)) {
    line = ReadLn();
    StatusMessage(1, line);
  }
  ReplyText = first;
  ReplyNumber = 0;
  ReplyNumber = ReplyNumberOf(first);
  if (first.empty()) {
    DropClosedConnection();
    FailConnect(ConnectionClosedText);
  }
  if (ReplyNumber > 400) FailConnect(first);
}

// A login step: 401 to 599 refuse the login (400 passes).
void TKXFTP::LoginTransaction(const std::string& Command) {
  const std::string reply = Transaction(Command);
  if (reply.empty()) {
    DropClosedConnection();
    FailConnect(ConnectionClosedText);
  }
  if (ReplyNumber >= 401 && ReplyNumber <= 599) FailConnect(reply);
}

void TKXFTP::Login() {
  ReadGreeting();

  if (FWAuthenticate) {
    LoginTransaction("USER " + FWUserID);
    if (ReplyNumber == 331) {
      StatusMessage(1, "PASS ");
      LoginTransaction("PASS " + FWPassword);
    }
  }

  if ((UserID.empty() || Password.empty()) && OnAuthenticationNeeded) {
    bool Handled = false;
    OnAuthenticationNeeded(Handled);
    RefuseLoginLineBreaks();
  }

  if (!Proxy.empty()) {
    // Names the real server to the proxy; the proxy's answer is not judged.
    std::string naming;
    switch (FirewallType) {
      case TFirewallType::FTUser: naming = "USER " + UserID + "@" + Host; break;
      case TFirewallType::FtOpen: naming = "OPEN " + Host; break;
      case TFirewallType::FtSite: naming = "SITE " + Host; break;
    }
    if (Transaction(naming).empty()) {
      DropClosedConnection();
      FailConnect(ConnectionClosedText);
    }
  }

  if (Proxy.empty() || FirewallType != TFirewallType::FTUser) {
    StatusMessage(1, "USER " + UserID);
    LoginTransaction("USER " + UserID);
  }

  // Only a 331 answer to the last USER asks for the password; the password
  // itself is never reported.
  if (ReplyNumber == 331) {
    StatusMessage(1, "PASS ");
    LoginTransaction("PASS " + Password);
  }

  if (OnConnect) OnConnect(this);
}

void TKXFTP::Disconnect() {
  FCanceled = false;
  if (!FConnected) return;
  StatusMessage(1, "QUIT");
  try {
    Vendor = 2411;
    if (DataAvailable()) Read(0);
    const std::string reply = Transaction("QUIT");
    if (ReplyNumber >= 301 && ReplyNumber <= 599) throw FTPException(reply);
  } catch (...) {
    TLinkhold::Disconnect();
    throw;
  }
  TLinkhold::Disconnect();
}

}  // namespace kxftp
