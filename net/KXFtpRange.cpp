// A range of a file over a data connection that is read as its
// notifications come, and TKXFTP's two blocking ends of it: the setup
// (OpenRange) and the transfer's end on the control connection (EndRange).
#include "net/KXFtpRange.h"

#include <algorithm>
#include <exception>
#include <string>

#include "net/KXFtpDataConnection.h"
#include "net/KXFtpInternal.h"
#include "net/LholdInternal.h"

namespace kxftp {

namespace {

// REST's one accepting answer: "350 Restarting at 70000."
constexpr std::int16_t kRestartAccepted = 350;
// NOOP's answer, and how many replies may come before it.
constexpr std::int16_t kNoopAnswer = 200;
constexpr int kMaxEndReplies = 4;
// A pump takes at most this much before it lets other work run: the
// receive re-enables the notification, so the rest comes with the next.
constexpr std::uint64_t kPumpBudget = 4u << 20;
constexpr int kReceiveBatch = 1 << 20;

}  // namespace

std::unique_ptr<TLinkhold> TKXFTP::OpenRange(const std::string& RemoteFile, std::uint64_t Offset) {
  RefuseLineBreak(RemoteFile);
  CheckConnection();
  if (DataAvailable()) Read(0);
  FDataSocket = std::make_unique<TDataConnection>(*this, FRemotePeer);
  // The caller watches the data's silence itself.
  FDataSocket->TimeOut = 0;
  // Refusals raise here: no OnFailure is asked to handle them.
  const TFailureEvent onFailure = std::exchange(OnFailure, nullptr);
  lhold::internal::ScopeExit restore([&] { OnFailure = onFailure; });
  try {
    if (!OpenDataChannel()) throw FTPException(ReplyText);
    if (Offset > 0) {
      const std::string rest = "REST " + std::to_string(Offset);
      StatusMessage(LevelDialogue, rest);
      const Reply reply = Exchange(rest);
      if (reply.first.empty()) {
        DropClosedConnection();
        throw FTPException(ConnectionClosedText);
      }
      if (reply.number != kRestartAccepted) throw FTPException(reply.first);
    }
    std::string lastLine;
    if (!RequestFile(RemoteFile, lastLine)) throw FTPException(ReplyText);
    TDataConnection* data = FDataSocket.get();
    if (!Passive) data->AdoptAcceptedSocket(data->Accept());
  } catch (...) {
    FDataSocket.reset();
    throw;
  }
  return std::move(FDataSocket);
}

void TKXFTP::EndRange(bool Stopped, std::int32_t BoundMs) {
  const std::int32_t timeOut = TimeOut;
  TimeOut = BoundMs;
  lhold::internal::ScopeExit restore([&] { TimeOut = timeOut; });
  auto next = [this] {
    const Reply reply = ReadReply(Step::FinalReply);
    if (reply.first.empty()) {
      DropClosedConnection();
      throw FTPException(ConnectionClosedText);
    }
    return ReplyNumberOf(reply.first);
  };
  try {
    if (!Stopped) {
      next();  // 226, or a 426 after data that arrived whole
      return;
    }
    // Servers answer an abort with one reply or two ("426" then "226",
    // "225" alone, the transfer's own "226" then the abort's): NOOP's 200
    // marks where those end, so none is taken for the next command's reply
    // and none is waited for in vain.
    for (const char* command : {"ABOR", "NOOP"}) {
      StatusMessage(LevelDialogue, command);
      Writeln(command);
    }
    for (int replies = 0; replies < kMaxEndReplies; ++replies) {
      if (next() == kNoopAnswer) return;
    }
  } catch (const lhold::EAbortError&) {
    FCanceled = false;
    throw FTPException("the host stopped answering");
  }
}

TRangeTransfer::TRangeTransfer(TKXFTP& Control, px::TFileStream& File) : FControl(Control), FFile(File) {}

TRangeTransfer::~TRangeTransfer() = default;

void TRangeTransfer::Start(const std::string& RemoteFile, std::uint64_t Begin, std::uint64_t End, bool EndsTheFile) {
  FNext = Begin;
  FEnd = End;
  FEndsTheFile = EndsTheFile;
  FEnded = FServerEnded = false;
  FFailure.clear();
  FData = FControl.OpenRange(RemoteFile, Begin);
  FAnnounced = FControl.BytesTotal;
  // The data socket's read and close notifications drive the transfer.
  FData->OnDataAvailable = [this](px::TObject*) { Pump(); };
  // The close handler runs once everything has been read: the server's end
  // (or a reset, whose error word is kept).
  FData->OnDisconnect = [this](px::TObject*) {
    if (FEnded) return;
    FServerEnded = true;
    if (const std::uint16_t error = FData->CloseErrorNo(); error != 0) FFailure = FData->LookupErrorMessage(error);
    MarkEnded();
  };
  Pump();
}

void TRangeTransfer::Pump() {
  // A handler of a block may dispatch messages; the notification that this
  // brings finds the pump busy and leaves the bytes to it.
  if (FEnded || !FData || FPumping) return;
  FPumping = true;
  lhold::internal::ScopeExit done([this] { FPumping = false; });
  try {
    for (std::uint64_t taken = 0; taken < kPumpBudget;) {
      // A range that ends where the file does runs to the server's own end
      // (no ABOR); one byte more than the file has is a fault of the host.
      if (FNext >= FEnd && !FEndsTheFile) {
        MarkEnded();
        return;
      }
      if (FNext > FEnd) {
        FFailure = "the host sends more than the size it named";
        MarkEnded();
        return;
      }
      const std::uint64_t before = FNext;
      FFile.Seek(FNext);
      const int most = static_cast<int>(std::min<std::uint64_t>(std::max<std::uint64_t>(FEnd - FNext, 1), kReceiveBatch));
      const int received = FData->ReceiveStep(FFile, most, FNext);
      if (received < 0) return;  // nothing waits now
      if (received == 0) {
        FServerEnded = true;
        if (const std::uint16_t error = FData->CloseErrorNo(); error != 0) {
          FFailure = FData->LookupErrorMessage(error);
        }
        MarkEnded();
        return;
      }
      taken += FNext - before;
      if (OnBlock) OnBlock(before, FNext - before);
    }
  } catch (const std::exception& error) {
    FFailure = error.what();
    MarkEnded();
  }
}

void TRangeTransfer::MarkEnded() {
  if (FEnded) return;
  FEnded = true;
  if (OnEnd) OnEnd(nullptr);
}

void TRangeTransfer::ShortenTo(std::uint64_t End) {
  if (End >= FEnd) return;
  FEndsTheFile = false;
  FEnd = std::max(End, FNext);
  if (FNext >= FEnd) MarkEnded();
}

void TRangeTransfer::Finish(std::int32_t BoundMs) {
  // Data that waits past the range's end is not wanted: the connection
  // goes, and the server hears of it through ABOR.
  const bool stopped = !FServerEnded;
  if (FData) {
    FData->OnDataAvailable = nullptr;
    FData->OnDisconnect = nullptr;
    FData.reset();
  }
  FEnded = true;
  if (FControl.FConnected) FControl.EndRange(stopped, BoundMs);
}

}  // namespace kxftp
