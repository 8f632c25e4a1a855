// Reading: counted reads, lines, the command dialogue and input checks.
#include <cstring>
#include <memory>
#include <string>

#include "net/Lhold.h"
#include "net/LholdInternal.h"
#include "net/LholdReplyNumber.h"
#include "platform/application.h"

namespace lhold {

namespace {

// The receive loops sleep until a notification, a timer or other work is
// dispatched, instead of spinning; the flags are tested after each wait.
// They sleep only when the socket has nothing new: after a receive that
// took bytes they look again at once.
void WaitForMore() { px::Application().WaitForWork(); }

}  // namespace

std::string TLinkhold::Read(std::uint16_t Count) {
  StatusMessage(LevelTrace, "Read( " + std::to_string(Count) + " )");
  if (Count == 0) {
    const int waiting = px::recv(FSocket, FIOBuffer, internal::kMaxChunk, px::WS_MSG_PEEK);
    if (waiting == px::SOCKET_ERROR) {
      CheckSocketError(px::WSAEWOULDBLOCK);
    } else if (waiting > 0) {
      Count = px::RangeChecked<std::uint16_t>(waiting);
    }
  } else {
    // Waits until Count bytes wait at once; the first peek is made even when
    // the component is cancelled already.
    do {
      const int waiting = px::recv(FSocket, FIOBuffer, internal::kMaxChunk, px::WS_MSG_PEEK);
      if (waiting >= Count) break;
      if (waiting == 0) return {};
      if (waiting == px::SOCKET_ERROR) CheckSocketError(px::WSAEWOULDBLOCK);
      WaitForMore();
    } while (!FCanceled);
  }
  if (FCanceled) {
    FCanceled = false;
    throw EAbortError("Socket send aborted");
  }
  if (Count == 0) return {};
  std::string result(Count, '\0');
  const int received = px::recv(FSocket, result.data(), Count, 0);
  result.resize(received > 0 ? static_cast<std::size_t>(received) : 0);
  return result;
}

std::string TLinkhold::ReadLn() {
  StatusMessage(LevelTrace, "ReadLn");
  std::string line;
  int taken = 0;  // bytes of this line received so far
  TimerOn();
  internal::ScopeExit timerOff([this] { TimerOff(); });
  do {
    // FIOBuffer holds the line so far followed by what waits; with no room
    // left the line cannot end within the buffer.
    if (taken >= internal::kMaxChunk) throw ESockError("Line too long");
    const int waiting = px::recv(FSocket, FIOBuffer + taken, internal::kMaxChunk - taken, px::WS_MSG_PEEK);
    if (waiting == 0) return {};  // the peer has closed and nothing waits
    if (waiting > 0) {
      const char* start = FIOBuffer + taken;
      if (const void* lf = std::memchr(start, '\n', static_cast<std::size_t>(waiting))) {
        // Take the line up to its LF; what follows stays for the next read.
        const int end = taken + static_cast<int>(static_cast<const char*>(lf) - start) + 1;
        line.resize(static_cast<std::size_t>(end));
        px::recv(FSocket, line.data() + taken, end - taken, 0);
        return line;
      }
      line.resize(static_cast<std::size_t>(taken + waiting));
      const int received = px::recv(FSocket, line.data() + taken, waiting, 0);
      if (received > 0) {
        taken += received;
        // Look again before sleeping: the peer may have closed meanwhile,
        // and a close reported while data waited is not reported again.
        continue;
      }
    } else {
      LastErrorNo = px::WSAGetLastError();
      // The peer's close usually shows this way: the notification handler
      // has replaced the socket by a fresh, unconnected one.
      if (LastErrorNo == px::WSAENOTCONN) return {};
      CheckSocketError(px::WSAEWOULDBLOCK);
    }
    WaitForMore();
  } while (!FCanceled);
  FCanceled = false;
  throw EAbortError("Socket readln aborted");
}

std::string TLinkhold::Transaction(const std::string& Command) {
  StatusMessage(LevelTrace, "Transaction");
  ReplyNumber = 0;
  Writeln(Command);
  ReplyText = ReadLn();
  if (!ReplyText.empty()) {
    StatusMessage(LevelDialogue, ReplyText);
    // Above 32767 the range error leaves ReplyText set and ReplyNumber 0.
    ReplyNumber = ReplyNumberOf(ReplyText);
  }
  return ReplyText;
}

bool TLinkhold::DataAvailable() {
  StatusMessage(LevelTrace, "Data Available");
  return px::recv(FSocket, FIOBuffer, 1, px::WS_MSG_PEEK) > 0;
}

void TLinkhold::ClearInput() {
  StatusMessage(LevelTrace, "Clearing Input");
  const auto discard = std::make_unique<char[]>(internal::kMaxChunk);
  px::recv(FSocket, discard.get(), internal::kMaxChunk, 0);
}

}  // namespace lhold
