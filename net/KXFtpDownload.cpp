// TKXFTP: the download of one file over a passive or active data
// connection.
#include <cstdint>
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

}  // namespace

std::int32_t TKXFTP::BytesRecvd() const { return FDataSocket ? FDataSocket->BytesRecvd : 0; }

TLinkhold* TKXFTP::DataSocket() const { return FDataSocket.get(); }

void TKXFTP::Download(const std::string& RemoteFile, const std::string& LocalFile) {
  bool completed = false;
  FCanceled = false;
  TransferLockHolder lock(FTransferLock);
  try {
    RefuseLineBreak(RemoteFile);
    CheckConnection();
    lock.Enter();
    if (DataAvailable()) Read(0);

    FDataSocket = std::make_unique<TDataConnection>(*this, FRemoteAddress.sin_addr);
    TDataConnection* data = FDataSocket.get();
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

// A refused PASV, PORT or RETR, or a close instead of the reply. Returns
// when a handler took the refusal (Download then cleans up and returns
// normally).
void TKXFTP::RefuseDownload(const std::string& Reply) {
  if (Reply.empty()) DropClosedConnection();
  FailUnlessHandled(TCmdType::Download, Reply.empty() ? std::string(ConnectionClosedText) : Reply);
}

// The transfer, in its steps. True once the final reply has been handled;
// false when a refusal was handled by OnFailure.
bool TKXFTP::RunTransfer(const std::string& RemoteFile, const std::string& LocalFile) {
  std::string lastLine;  // of the RETR reply
  std::int32_t askedSize = 0;
  if (AskSize && !AskRemoteSize(RemoteFile, askedSize)) return false;
  if (!OpenDataChannel() || !RequestFile(RemoteFile, lastLine)) return false;
  TDataConnection* data = FDataSocket.get();
  if (!Passive) data->AdoptAcceptedSocket(data->Accept());

  // Only a size on the reply's last line counts: one that stood on an
  // earlier line alone was shown while the reply arrived and is dropped.
  // The answer to SIZE stands in when the reply names none.
  BytesTotal = ParseByteCount(lastLine);
  if (BytesTotal == 0) BytesTotal = askedSize;
  const std::int32_t announced = BytesTotal;
  if (OnTransactionStart) OnTransactionStart(this);
  // Skipped when this component was cancelled (an OnTransactionStart
  // handler may do that) or its control connection timed out.
  if (!FCanceled && !FTimedOut) ReceiveFile(RemoteFile, LocalFile, announced);
  // OnTransactionStop fires twice in every download that gets this far: at
  // the end of the data, and again after the final reply.
  if (OnTransactionStop) OnTransactionStop(this);
  CloseDataChannel();
  ReadFinalReply(lastLine);
  if (OnTransactionStop) OnTransactionStop(this);
  return true;
}

// Passive: PASV, then the data connection to the server the control
// connection is connected to (never the address in the reply, and no new
// lookup of Host, whose next answer may be another server of a pool) at the
// port the reply names. Through an FTP proxy that address is the proxy's,
// whose PASV reply names a port it relays. Through a relaying proxy
// (Tunnel) the data connection goes through the same proxy to the host the
// control connection was asked for. Active: listen on a port the
// system picks, then PORT h1,h2,h3,h4,p1,p2 with the control connection's
// local address and that port; the server's connection is accepted once
// RETR is answered. False when a handler took a refusal.
bool TKXFTP::OpenDataChannel() {
  TLinkhold* data = FDataSocket.get();
  if (Passive) {
    const Reply reply = Exchange("PASV");
    if (Judge(Step::Pasv, reply.first, reply.number) != Verdict::Accepted) {
      RefuseDownload(reply.first);
      return false;
    }
    data->Port = PassiveDataPort(reply.first);
    data->Tunnel = Tunnel;
    data->Host = Tunnel ? FTunnelTarget : std::string(px::inet_ntoa(FRemoteAddress.sin_addr));
    data->Connect();
    return true;
  }
  data->Port = 0;
  data->Listen(true);
  const Reply reply = Exchange("PORT " + LocalAddressString() + data->LocalPortString());
  if (Judge(Step::Port, reply.first, reply.number) != Verdict::Accepted) {
    RefuseDownload(reply.first);
    return false;
  }
  return true;
}

// RETR and its preliminary reply, e.g.
//   150 Opening BINARY mode data connection for a.zip (12345 bytes).
// The first line is judged before the rest of the reply is read. While the
// lines arrive, BytesTotal holds the first size one of them names; ReplyNumber
// stays the first line's. False when a handler took a refusal. A resume
// keeps the total known from the first reply (or SIZE): the reply after
// REST may name the rest, or anything.
bool TKXFTP::RequestFile(const std::string& RemoteFile, std::string& LastLine, bool KeepTotal) {
  StatusMessage(LevelDialogue, "RETR " + RemoteFile);
  if (!KeepTotal) BytesTotal = 0;
  const Reply reply = Exchange("RETR " + RemoteFile, Step::Retr, [this, KeepTotal](const std::string& line) {
    if (!KeepTotal && BytesTotal == 0) BytesTotal = ParseByteCount(line);
  });
  if (reply.verdict != Verdict::Accepted) {
    RefuseDownload(reply.first);
    return false;
  }
  LastLine = reply.last;
  return true;
}

// Receives the file over the data connection, and its rest over new ones
// when ResumeBroken lets a broken transfer go on (see there). The file is
// created as the first capture begins and stays open across resumes, so
// the rest lands after the bytes already there; BytesRecvd counts from the
// file's start throughout, so progress never jumps back.
void TKXFTP::ReceiveFile(const std::string& RemoteFile, const std::string& LocalFile, std::int32_t Announced) {
  TDataConnection* data = FDataSocket.get();
  px::TFileStream file(LocalFile.empty() ? RemoteFile : LocalFile);
  std::uint64_t onDisk = 0;
  for (int resumes = 0;; ++resumes) {
    const std::uint64_t before = onDisk;
    std::exception_ptr broken;
    try {
      data->CaptureInto(file, onDisk);
      CheckDataComplete(Announced, onDisk, resumes > 0);
      return;
    } catch (const lhold::EAbortError&) {
      throw;  // Cancel, Abort or the data connection's time-out: no break
    } catch (const lhold::ESockError&) {
      broken = std::current_exception();  // a reset, or a receive that failed
    } catch (const FTPException& e) {
      if (std::string(e.what()) != DataEndedShortText) throw;
      broken = std::current_exception();
    }
    // A transfer that brought nothing is not resumed: a server that breaks
    // before the first byte, or again at once, would hold the try for ever.
    if (!ResumeBroken || onDisk == before || resumes == MaxResumes || !Resume(RemoteFile, onDisk)) {
      std::rethrow_exception(broken);
    }
  }
}

// A data connection that the server reset, or that ended before the size
// the preliminary reply announced, fails the download as a failed capture
// does: no OnTransactionStop, no final reply read (the next command's drain
// takes it), OnFailure. More data than announced, or no announced size, is
// taken as it came, except after REST: more than the rest of the file
// means the server did not start where it was asked to.
void TKXFTP::CheckDataComplete(std::int32_t Announced, std::uint64_t OnDisk, bool Resumed) {
  const TLinkhold* data = FDataSocket.get();
  if (const std::uint16_t error = data->CloseErrorNo(); error != 0) {
    throw lhold::ESockError(FDataSocket->LookupErrorMessage(error));
  }
  if (Announced > 0 && OnDisk < static_cast<std::uint64_t>(Announced)) throw FTPException(DataEndedShortText);
  if (Resumed && Announced > 0 && OnDisk > static_cast<std::uint64_t>(Announced)) {
    throw FTPException(ResumeOverrunText);
  }
}

// Closes the data connection; BytesTotal becomes what actually arrived.
void TKXFTP::CloseDataChannel() {
  FDataSocket->RequestCloseSocket();
  BytesTotal = FDataSocket->BytesRecvd;
  StatusMessage(LevelDialogue, "Received " + std::to_string(BytesTotal) + " Bytes");
}

// The final reply, e.g. "226 Transfer complete.". Its number is not judged:
// a 426 after the data still counts as done, and ReplyNumber keeps the RETR
// reply's. After a cancel or a control time-out nothing is read, and the
// RETR reply's last line is reported again in its place.
void TKXFTP::ReadFinalReply(const std::string& RetrLastLine) {
  if (FCanceled || FTimedOut) {
    StatusMessage(LevelDialogue, RetrLastLine);
    return;
  }
  ReadReply(Step::FinalReply);
}

void TKXFTP::FinishDownload(bool Completed) {
  // Cleared before the data connection goes, so that an Abort its
  // destruction causes finds none.
  FDataSocket.reset();
  if (FCanceled) {
    FCanceled = false;
    Transaction("ABOR");
  }
  if (Completed && OnSuccess) OnSuccess(TCmdType::Download);
}

}  // namespace kxftp
