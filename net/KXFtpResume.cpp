// TKXFTP: the resume of a download whose data connection broke
// (ResumeBroken).
#include <string>
#include <utility>

#include "net/KXFtp.h"
#include "net/KXFtpDataConnection.h"
#include "net/KXFtpInternal.h"

namespace kxftp {

namespace {

// The caller hears of one download: while a resume is tried, the events of
// its steps stay silent (a new login's OnConnect, a refusal's OnFailure, a
// socket error's OnError, OnConnectionFailed). A resume that fails ends the
// download with the break's own failure, reported as it always is.
class QuietSteps {
 public:
  explicit QuietSteps(TKXFTP& ftp)
      : ftp_(ftp),
        onConnect_(std::exchange(ftp.OnConnect, nullptr)),
        onFailure_(std::exchange(ftp.OnFailure, nullptr)),
        onError_(std::exchange(ftp.OnError, nullptr)),
        onConnectionFailed_(std::exchange(ftp.OnConnectionFailed, nullptr)),
        onSuccess_(std::exchange(ftp.OnSuccess, nullptr)) {}
  ~QuietSteps() {
    ftp_.OnConnect = std::move(onConnect_);
    ftp_.OnFailure = std::move(onFailure_);
    ftp_.OnError = std::move(onError_);
    ftp_.OnConnectionFailed = std::move(onConnectionFailed_);
    ftp_.OnSuccess = std::move(onSuccess_);
  }
  QuietSteps(const QuietSteps&) = delete;
  QuietSteps& operator=(const QuietSteps&) = delete;

 private:
  TKXFTP& ftp_;
  TNotifyEvent onConnect_;
  TFailureEvent onFailure_;
  lhold::TOnErrorEvent onError_;
  TNotifyEvent onConnectionFailed_;
  TSuccessEvent onSuccess_;
};

// REST's one accepting answer: "350 Restarting at 70000."
constexpr std::int16_t kRestartAccepted = 350;

}  // namespace

// Sets up the rest of the file from `Offset` on: the broken transfer's late
// reply, a new login when the server has closed the control connection, a
// new data connection, REST and RETR. True when the data may flow again;
// false (whatever failed) when the download ends with the break.
bool TKXFTP::Resume(const std::string& RemoteFile, std::uint64_t Offset) {
  QuietSteps quiet(*this);
  try {
    FDataSocket->RequestCloseSocket();
    // The broken transfer's own end ("426 Connection closed; transfer
    // aborted.", or a 226 from a server that saw no break) is read before
    // PASV, whose reply it would otherwise pass for.
    if (FConnected && ReadReply(Step::FinalReply).first.empty()) DropClosedConnection();
    if (!FConnected) LogInAgain();
    if (!OpenDataChannel()) return false;
    const std::string rest = "REST " + std::to_string(Offset);
    StatusMessage(LevelDialogue, rest);
    if (Exchange(rest).number != kRestartAccepted) return false;
    std::string lastLine;
    if (!RequestFile(RemoteFile, lastLine, true)) return false;
    TDataConnection* data = FDataSocket.get();
    if (!Passive) data->AdoptAcceptedSocket(data->Accept());
    return true;
  } catch (...) {
    return false;
  }
}

// A break often takes the control connection with it. The new login goes
// to the address the control connection was connected to (the same server
// of a pool, no new lookup), and the transfer type is set again.
void TKXFTP::LogInAgain() {
  ClearInput();
  ConnectAgain();
  try {
    Login();
    if (!FTypeCommand.empty() && Exchange(FTypeCommand, Step::Command).verdict != Verdict::Accepted) {
      throw FTPException(ReplyText);
    }
  } catch (...) {
    Disconnect();
    throw;
  }
}

}  // namespace kxftp
