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
  StatusMessage(LevelDialogue, Command);
  if (DataAvailable()) Read(0);
  const Reply reply = Exchange(Command, Step::Command);

  // A connection that ends before the reply would read as number 0; it
  // fails the command as a refusal does.
  switch (reply.verdict) {
    case Verdict::Closed:
      DropClosedConnection();
      FailUnlessHandled(kind, ConnectionClosedText);
      return;
    case Verdict::Unsupported:
      if (OnUnSupportedFunction) OnUnSupportedFunction(kind);
      [[fallthrough]];
    case Verdict::Refused: FailUnlessHandled(kind, reply.first); return;
    default:
      if (lhold::NthField(Command, ' ', 1) == "TYPE") FTypeCommand = Command;
      if (OnSuccess) OnSuccess(kind);
      return;
  }
}

// OnFailure with Handled false; the FTPException follows unless the handler
// sets Handled, and at once when there is no handler.
void TKXFTP::FailUnlessHandled(TCmdType Kind, const std::string& Message) {
  if (!OnFailure) throw FTPException(Message);
  bool Handled = false;
  OnFailure(Handled, Kind);
  if (!Handled) throw FTPException(Message);
}

void TKXFTP::Mode(int TransferType) {
  switch (TransferType) {
    case TypeAscii: DoCommand("TYPE A"); break;
    case TypeImage: DoCommand("TYPE I"); break;
    case TypeLocal8: DoCommand("TYPE L 8"); break;
    default: break;
  }
}

}  // namespace kxftp
