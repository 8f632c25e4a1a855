// TKXFTP: single commands with their outcome events, and the transfer type.
#include "net/KXFtp.h"
#include "net/KXFtpInternal.h"

namespace kxftp {

TCmdType TKXFTP::CommandKind(const std::string& Command) {
  const std::string word = lhold::NthField(Command, ' ', 1) + " ";
  if (word == "CWD ") return TCmdType::Cwd;
  if (word == "MKD ") return TCmdType::Mkd;
  if (word == "DELE ") return TCmdType::Dele;
  if (word == "RMD ") return TCmdType::Rmd;
  if (Command == "PWD") return TCmdType::Pwd;
  return TCmdType::Other;
}

void TKXFTP::DoCommand(const std::string& Command) {
  const TCmdType kind = CommandKind(Command);
  RefuseLineBreak(Command);
  FCanceled = false;
  CheckConnection();
  StatusMessage(1, Command);
  if (DataAvailable()) Read(0);
  const std::string reply = Transaction(Command);

  // 400 to 599 refuse the command; so does a connection that ends before
  // the reply, which would otherwise read as reply number 0.
  const bool closed = reply.empty();
  if (!closed && (ReplyNumber < 400 || ReplyNumber > 599)) {
    if (OnSuccess) OnSuccess(kind);
    return;
  }
  const std::string message = closed ? std::string(ConnectionClosedText) : reply;
  if (closed) DropClosedConnection();
  if (!closed && ReplyNumber >= 500 && ReplyNumber <= 502 && OnUnSupportedFunction) OnUnSupportedFunction(kind);
  if (!OnFailure) throw FTPException(message);
  bool Handled = false;
  OnFailure(Handled, kind);
  if (!Handled) throw FTPException(message);
}

void TKXFTP::Mode(int TransferType) {
  switch (TransferType) {
    case 1: DoCommand("TYPE A"); break;
    case 2: DoCommand("TYPE I"); break;
    case 3: DoCommand("TYPE L 8"); break;
    default: break;
  }
}

}  // namespace kxftp
