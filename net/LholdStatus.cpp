// Status reports, socket errors as exceptions, cancellation and the
// time-out timer.
#include <string>

#include "net/Lhold.h"
#include "net/LholdInternal.h"

namespace lhold {

void TLinkhold::StatusMessage(std::uint8_t Level, const std::string& Text) {
  if (Level > ReportLevel) return;
  try {
    // A copy, so that a handler that reports again cannot change its argument.
    std::string status = Text;
    FStatusText = status;
    if (!IsDestroying() && OnStatus) OnStatus(this, status);
  } catch (...) {
  }
}

std::string TLinkhold::CheckSocketError(std::uint16_t IgnoredError) {
  LastErrorNo = px::WSAGetLastError();
  if (LastErrorNo != IgnoredError && LastErrorNo > 10000) {
    const auto errorNo = static_cast<std::uint16_t>(LastErrorNo);
    const std::string text = LookupErrorMessage(errorNo);
    if (OnError) OnError(this, errorNo, text);
    throw ESockError(text);
  }
  return {};
}

std::string TLinkhold::LookupErrorMessage(std::uint16_t ErrorNo) {
  StatusMessage(LevelTrace, "Looking Up Error Message");
  if (ErrorNo == 0) return {};
  if (const char* text = internal::SocketErrorText(ErrorNo)) return std::to_string(ErrorNo) + ":" + text;
  return "Unknown Error No. " + std::to_string(ErrorNo);
}

void TLinkhold::Cancel() {
  StatusMessage(LevelTrace, "Canceling");
  FCanceled = true;
}

void TLinkhold::Abort() {
  StatusMessage(LevelTrace, "Abort");
  Cancel();
}

void TLinkhold::TimerOn() {
  StatusMessage(LevelTrace, "Timer On");
  FTimedOut = false;
  // The setters act only on a change, so a running countdown with the same
  // length keeps its earlier start.
  FTimer->SetInterval(px::RangeChecked<std::uint32_t>(TimeOut));
  FTimer->SetEnabled(true);
}

void TLinkhold::TimerOff() {
  StatusMessage(LevelTrace, "Timer Off");
  FTimer->SetEnabled(false);
}

void TLinkhold::TimerTriggered(TObject*) {
  StatusMessage(LevelTrace, "Timer Triggered");
  TimerOff();  // the system timer is periodic: one firing per start
  FTimedOut = true;
  FAsyncDone = true;
  Abort();
  // The FTP component's Abort cancels only its data connection: the wait
  // of this connection, whose time has run out, must end as well (a server
  // that never greets or never answers would otherwise hold it for ever).
  FCanceled = true;
}

}  // namespace lhold
