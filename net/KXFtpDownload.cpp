// TKXFTP: the download of one file over a passive or active data
// connection.
#include <exception>
#include <string>

#include "net/KXFtp.h"
#include "net/KXFtpDataConnection.h"
#include "net/KXFtpInternal.h"

namespace kxftp {

namespace {

// Holds the transfer lock from Enter until the end of the scope.
class TransferLockHolder {
 public:
  explicit TransferLockHolder(px::TCriticalSection& lock) : lock_(lock) {}
  ~TransferLockHolder() {
    if (entered_) lock_.Leave();
  }
  TransferLockHolder(const TransferLockHolder&) = delete;
  TransferLockHolder& operator=(const TransferLockHolder&) = delete;
  void Enter() {
    lock_.Enter();
    entered_ = true;
  }

 private:
  px::TCriticalSection& lock_;
  bool entered_ = false;
};

bool Refused301To599(std::int16_t reply) { return reply >= 301 && reply <= 599; }

}  // namespace

std::int32_t TKXFTP::BytesRecvd() const { return FDataSocket ? FDataSocket->BytesRecvd : 0; }

void TKXFTP::Download(const std::string& RemoteFile, const std::string& LocalFile) {
  bool completed = false;
  FCanceled = false;
  TransferLockHolder lock(FTransferLock);
  try {
    RefuseLineBreak(RemoteFile);
    CheckConnection();
    lock.Enter();
    if (DataAvailable()) Read(0);

    auto* data = new TDataConnection(*this, FRemoteAddress.sin_addr);
    FDataSocket = data;
    data->TimeOut = TimeOut;
    if (OnPacketRecvd) data->OnPacketRecvd = OnPacketRecvd;

    // The data connection goes on every path; an error of the clean-up
    // travels in place of the transfer's.
    std::exception_ptr failure;
    try {
      completed = RunTransfer(RemoteFile, LocalFile);
    } catch (...) {
      failure = std::current_exception();
    }
    FinishDownload(completed);
    if (failure) std::rethrow_exception(failure);
  } catch (...) {
    if (!OnFailure) throw;
    bool Handled = false;
    OnFailure(Handled, TCmdType::Download);
    if (!Handled) throw;
  }
}

// A refused PASV, PORT or RETR. Returns when a handler took the refusal
// (Download then cleans up and returns normally).
void TKXFTP::RefuseDownload(const std::string& Reply) {
  const std::string message = Reply.empty() ? std::string(ConnectionClosedText) : Reply;
  if (Reply.empty()) DropClosedConnection();
  if (!OnFailure) throw FTPException(message);
  bool Handled = false;
  OnFailure(Handled, TCmdType::Download);
  if (!Handled) throw FTPException(message);
}

// True once the final reply has been handled; false when a refusal was
// handled by OnFailure.
bool TKXFTP::RunTransfer(const std::string& RemoteFile, const std::string& LocalFile) {
  auto* data = static_cast<TDataConnection*>(FDataSocket);

  if (Passive) {
    const std::string reply = Transaction("PASV");
    if (reply.empty() || ReplyNumber >= 500) {
      RefuseDownload(reply);
      return false;
    }
    data->Port = PassiveDataPort(reply);
    data->Host = Host;
    data->Connect();
  } else {
    data->Port = 0;
    data->Listen(true);
    // PORT h1,h2,h3,h4,p1,p2: the control connection's local address and
    // the listening port.
    const std::string reply = Transaction("PORT " + LocalAddressString() + data->LocalPortString());
    if (reply.empty() || Refused301To599(ReplyNumber)) {
      RefuseDownload(reply);
      return false;
    }
  }

  StatusMessage(1, "RETR " + RemoteFile);
  BytesTotal = 0;
  // The socket component's Transaction: the continuation lines of the RETR
  // reply are read here, for the size they may name.
  std::string line = TLinkhold::Transaction("RETR " + RemoteFile);
  if (line.empty() || Refused301To599(ReplyNumber)) {
    RefuseDownload(line);
    return false;
  }
  BytesTotal = ParseByteCount(line);
  while (IsContinuationLine(line)) {
    line = ReadLn();
    StatusMessage(1, line);
    if (BytesTotal == 0) BytesTotal = ParseByteCount(line);
  }

  if (!Passive) data->AdoptAcceptedSocket(data->Accept());

  // The size counts only when it stands on the reply's last line.
  BytesTotal = ParseByteCount(line);
  if (OnTransactionStart) OnTransactionStart(this);
  if (!FCanceled && !FTimedOut) data->CaptureFile(LocalFile.empty() ? RemoteFile : LocalFile);
  if (OnTransactionStop) OnTransactionStop(this);

  data->RequestCloseSocket();
  BytesTotal = data->BytesRecvd;
  StatusMessage(1, "Received " + std::to_string(BytesTotal) + " Bytes");

  // The final reply's number is not judged: a 426 after the data still
  // counts as done.
  if (!FCanceled && !FTimedOut) line = ReadLn();
  StatusMessage(1, line);
  if (!FCanceled && !FTimedOut) SkipReplyContinuation(line);
  if (OnTransactionStop) OnTransactionStop(this);
  return true;
}

void TKXFTP::FinishDownload(bool Completed) {
  TLinkhold* data = FDataSocket;
  FDataSocket = nullptr;
  delete data;
  if (FCanceled) {
    FCanceled = false;
    Transaction("ABOR");
  }
  if (Completed && OnSuccess) OnSuccess(TCmdType::Download);
}

}  // namespace kxftp
