// Reading FTP reply lines: continuation lines, reply numbers, the size in a
// RETR reply and the port in a PASV reply.
#include <limits>

#include "net/KXFtp.h"
#include "net/KXFtpInternal.h"

namespace kxftp {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void RefuseLineBreak(const std::string& Text) {
  if (Text.find_first_of("\r\n") != std::string::npos) throw FTPException("Line break in FTP command");
}

// "230-Welcome" and " more text" continue a reply; "230 Logged in" ends it.
// An empty line (the peer has closed) never continues one.
bool TKXFTP::IsContinuationLine(const std::string& Line) {
  if (Line.empty()) return false;
  return Line[0] == ' ' || (Line.size() >= 4 && Line[3] == '-');
}

std::int16_t ReplyNumberOf(const std::string& Line) {
  std::int64_t value = 0;
  std::size_t digits = 0;
  while (digits < Line.size() && digits < 10 && IsDigit(Line[digits])) {
    value = value * 10 + (Line[digits] - '0');
    ++digits;
  }
  if (value > std::numeric_limits<std::int32_t>::max()) value = 0;
  return px::RangeChecked<std::int16_t>(value);
}

std::int32_t StrToInt(const std::string& Text) {
  std::size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
  const std::size_t first = i;
  std::int64_t value = 0;
  for (; i < Text.size() && IsDigit(Text[i]); ++i) {
    value = value * 10 + (Text[i] - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) break;
  }
  if (negative) value = -value;
  if (i == first || i != Text.size() || value > std::numeric_limits<std::int32_t>::max() ||
      value < std::numeric_limits<std::int32_t>::min()) {
    throw EConvertError("'" + Text + "' is not a valid integer value");
  }
  return static_cast<std::int32_t>(value);
}

// The last number before the first "BYTE" in any letter case:
//   150 Opening BINARY mode data connection for a.zip (12345 bytes).  -> 12345
//   226 Transfer complete.                                            -> 0
std::int32_t TKXFTP::ParseByteCount(const std::string& Line) {
  std::string upper = Line;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const std::size_t byteAt = upper.find("BYTE");
  if (byteAt == std::string::npos) return 0;
  std::size_t end = byteAt;  // one past the last digit of the run
  while (end > 0 && !IsDigit(Line[end - 1])) --end;
  if (end == 0) return 0;
  std::size_t start = end - 1;
  while (start > 0 && IsDigit(Line[start - 1])) --start;
  std::int64_t value = 0;
  for (std::size_t i = start; i < end; ++i) {
    value = value * 10 + (Line[i] - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) return 0;
  }
  return static_cast<std::int32_t>(value);
}

//   227 Entering Passive Mode (10,0,0,5,19,137)  -> 19 * 256 + 137 = 5001
// The four address numbers are not used: the data connection goes to Host.
std::uint16_t TKXFTP::PassiveDataPort(const std::string& Line) {
  std::string low = lhold::NthField(Line, ',', 6);
  const std::size_t paren = low.find(')');
  low = paren == std::string::npos ? std::string() : low.substr(0, paren);
  const std::int64_t lowValue = StrToInt(low);
  const std::int64_t highValue = StrToInt(lhold::NthField(Line, ',', 5));
  const std::int64_t port = lowValue + 256 * highValue;
  // The port goes into a 16-bit field; garbage from the server is not cut.
  return px::RangeChecked<std::uint16_t>(port);
}

}  // namespace kxftp
