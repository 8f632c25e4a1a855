// Sending: a buffer, a text, a line.
#include <cstring>
#include <string>

#include "net/Lhold.h"
#include "net/LholdInternal.h"
#include "platform/application.h"

namespace lhold {

namespace {

// The component's sockets are registered without FD_WRITE (mask 61), so no
// notification says when a full socket can take more: a send that cannot
// go on looks again after this pause, or sooner when a message arrives.
constexpr int kSendRetryMs = 5;

}  // namespace

void TLinkhold::SendBuffer(const char* Buffer, std::uint16_t Length) {
  StatusMessage(LevelData, "Sending Buffer");
  TimerOn();
  internal::ScopeExit timerOff([this] { TimerOff(); });
  if (!FCanceled) {
    const auto sendLength =
        px::RangeChecked<std::uint16_t>(Length != 0 ? std::size_t{Length} : std::strlen(Buffer));
    int remaining = sendLength;
    do {
      const int sent = px::send(FSocket, Buffer + (sendLength - remaining), remaining, 0);
      if (sent == 0) break;  // the rest is not sent
      if (sent > 0) {
        remaining -= sent;
      } else {
        CheckSocketError(px::WSAEWOULDBLOCK);
        // 10035: the platform cannot take more yet. Waiting with the loop
        // running keeps the send cancellable (also by the time-out).
        px::Application().WaitForWork(kSendRetryMs);
      }
    } while (remaining != 0 && !FCanceled);
  }
  if (FCanceled) {
    FCanceled = false;
    throw EAbortError("Socket send aborted");
  }
}

void TLinkhold::Write(const std::string& Text) {
  StatusMessage(LevelTrace, "Write");
  // Up to the first zero character and at most 65536 characters; a text
  // that fills the buffer fails in SendBuffer before anything is sent.
  const std::size_t length = strnlen(Text.c_str(), internal::kMaxChunk);
  std::memcpy(FIOBuffer, Text.data(), length);
  FIOBuffer[length] = '\0';
  SendBuffer(FIOBuffer, 0);
}

void TLinkhold::Writeln(const std::string& Text) {
  StatusMessage(LevelTrace, "Writeln");
  Write(Text + "\r\n");
}

}  // namespace lhold
