// Receiving everything up to the peer's close into a file.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "net/Lhold.h"
#include "net/LholdInternal.h"
#include "platform/application.h"
#include "platform/system.h"

namespace lhold {

namespace {

// While blocks keep arriving, pending messages are dispatched at most this
// often. A dispatch after every 64 KiB block cost a quarter of the
// throughput on loopback; every 2 ms keeps the window and Cancel live.
constexpr auto kDispatchInterval = std::chrono::milliseconds(2);

// The socket is read up to this much at a time: one receive for many
// blocks is what keeps a fast download cheap. Callers still see blocks of
// at most kMaxChunk bytes, each counted and announced on its own.
constexpr int kReceiveBatch = 1 << 20;

}  // namespace

void TLinkhold::CaptureFile(const std::string& FileName) {
  StatusMessage(LevelTrace, "CaptureFile");
  BytesRecvd = 0;
  TimerOn();
  internal::ScopeExit timerOff([this] { TimerOff(); });
  std::uint64_t written = 0;
  {
    px::TFileStream file(FileName);  // created anew; closed on every path
    ReceiveInto(file, written);
  }
  if (FCanceled) {
    FCanceled = false;
    throw EAbortError("Socket send aborted");
  }
}

void TLinkhold::CaptureInto(px::TFileStream& File, std::uint64_t& Written) {
  StatusMessage(LevelTrace, "CaptureFile");
  // Wraps like the 32-bit counter it is.
  BytesRecvd = static_cast<std::int32_t>(static_cast<std::uint32_t>(Written));
  TimerOn();
  internal::ScopeExit timerOff([this] { TimerOff(); });
  ReceiveInto(File, Written);
  if (FCanceled) {
    FCanceled = false;
    throw EAbortError("Socket send aborted");
  }
}

// The capture is the step below, repeated, with a wait for work whenever
// nothing is there: the same step that a transfer driven by notifications
// takes when its socket says that data waits.
void TLinkhold::ReceiveInto(px::TFileStream& file, std::uint64_t& written) {
  std::chrono::steady_clock::time_point lastDispatch{};
  while (!FCanceled) {
    const int received = ReceiveStep(file, kReceiveBatch, written);
    if (received > 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now - lastDispatch >= kDispatchInterval) {
        lastDispatch = now;
        px::Application().ProcessMessages();
      }
    } else if (received == 0) {
      break;  // the peer has closed and everything has arrived
    } else {
      px::Application().WaitForWork();  // nothing was there: sleep until something is
    }
  }
}

int TLinkhold::ReceiveStep(px::TFileStream& File, int MaxBytes, std::uint64_t& Written) {
  // The bytes go from the socket to the file without a copy through
  // FIOBuffer; the answers are those of recv.
  const int received = File.ReceiveFrom(FSocket, MaxBytes);
  if (received > 0) {
    Written += static_cast<std::uint64_t>(received);
    // Counted and announced block by block; a cancel stops the count
    // (what the receive took is in the file all the same).
    for (int block, done = 0; done < received && !FCanceled; done += block) {
      block = std::min(received - done, internal::kMaxChunk);
      // Wraps like the 32-bit counter it is, rather than overflowing.
      BytesRecvd =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(BytesRecvd) + static_cast<std::uint32_t>(block));
      if (OnPacketRecvd) OnPacketRecvd(this);
      // Clears FTimedOut; a running countdown keeps its start.
      TimerOn();
    }
    return received;
  }
  if (received == 0) return 0;
  LastErrorNo = px::WSAGetLastError();
  // The handler of the peer's close has replaced the socket already.
  if (LastErrorNo == px::WSAENOTCONN) return 0;
  CheckSocketError(px::WSAEWOULDBLOCK);
  return -1;
}

}  // namespace lhold
