// One range of a file, fetched over a logged-in TKXFTP without blocking:
// after its setup (PASV, REST, RETR, a few round trips) the data arrives
// through the data connection's notifications, and each block is written at
// its offset of a file that other transfers fill too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/KXFtp.h"
#include "platform/system.h"

namespace kxftp {

class TRangeTransfer {
 public:
  // A block written at `Offset`, `Count` bytes long.
  using TBlockEvent = std::function<void(std::uint64_t Offset, std::uint64_t Count)>;

  TRangeTransfer(TKXFTP& Control, px::TFileStream& File);
  ~TRangeTransfer();
  TRangeTransfer(const TRangeTransfer&) = delete;
  TRangeTransfer& operator=(const TRangeTransfer&) = delete;

  // The setup, blocking on the control connection: bytes [Begin, End) of
  // `RemoteFile`. Raises what OpenRange raises. From here on the data is
  // taken as its notifications come, and by Pump.
  // `EndsTheFile`: End is the file's size, and the server's close is
  // awaited there instead of an ABOR.
  void Start(const std::string& RemoteFile, std::uint64_t Begin, std::uint64_t End, bool EndsTheFile = false);
  // Takes what waits on the data connection, up to the range's end, without
  // waiting. Never raises: a failed receive ends the transfer with
  // Failure() set.
  void Pump();
  // The range ends earlier (another source took its rest); bytes past the
  // new end are not written.
  void ShortenTo(std::uint64_t End);
  // Closes the data connection (when it is still open) and reads the
  // transfer's end on the control connection, each reply waited for at
  // most `BoundMs`: ABOR first when the range ended before the server's
  // data did. Raises when the host does not answer in time.
  void Finish(std::int32_t BoundMs);

  std::uint64_t Next() const { return FNext; }
  std::uint64_t End() const { return FEnd; }
  // No more data comes: the range is complete, the server ended the data,
  // or the receive failed.
  bool Ended() const { return FEnded; }
  bool Complete() const { return FNext >= FEnd; }
  // Why the data ended early: a failed receive; empty otherwise.
  const std::string& Failure() const { return FFailure; }
  // The size the RETR reply named (0: none).
  std::int32_t AnnouncedSize() const { return FAnnounced; }

  // Fired after each block. It must not finish or destroy the transfer: it
  // may run inside the data connection's notification.
  TBlockEvent OnBlock;
  // Fired once when the data has ended, under the same rule.
  px::TNotifyEvent OnEnd;

 private:
  void MarkEnded();

  TKXFTP& FControl;
  px::TFileStream& FFile;
  std::unique_ptr<lhold::TLinkhold> FData;
  std::uint64_t FNext = 0;
  std::uint64_t FEnd = 0;
  std::int32_t FAnnounced = 0;
  bool FEnded = false;
  bool FEndsTheFile = false;
  // The server closed the data connection (all it sends has arrived).
  bool FServerEnded = false;
  bool FPumping = false;
  std::string FFailure;
};

}  // namespace kxftp
