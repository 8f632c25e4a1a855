// TKXFTP: the size of the remote file asked before a download (AskSize).
#include <limits>

#include "net/KXFtp.h"
#include "net/KXFtpInternal.h"

namespace kxftp {

//   213 12345   -> 12345
// Anything else, a refusal (500 to 504 where the server has no SIZE, 550
// for a file it will not size) included, names no size: the transfer then
// goes on without one.
std::int32_t TKXFTP::ParseSizeReply(const std::string& Line) {
  if (Line.compare(0, 4, "213 ") != 0) return 0;
  std::size_t i = 4;
  std::int64_t value = 0;
  const std::size_t first = i;
  for (; i < Line.size() && Line[i] >= '0' && Line[i] <= '9'; ++i) {
    value = value * 10 + (Line[i] - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) return 0;
  }
  if (i == first) return 0;
  for (; i < Line.size(); ++i)
    if (Line[i] != ' ' && Line[i] != '\r' && Line[i] != '\n') return 0;
  return static_cast<std::int32_t>(value);
}

// "SIZE <name>" and its reply. A server that closes instead of answering
// fails the download as a close after PASV does. False when a handler took
// that failure.
bool TKXFTP::AskRemoteSize(const std::string& RemoteFile, std::int32_t& Size) {
  StatusMessage(LevelDialogue, "SIZE " + RemoteFile);
  const Reply reply = Exchange("SIZE " + RemoteFile);
  if (reply.first.empty()) {
    RefuseDownload(reply.first);
    return false;
  }
  Size = ParseSizeReply(reply.first);
  return true;
}

}  // namespace kxftp
