// FTP replies: how lines make up a reply (framing), which reply numbers
// refuse which step (meaning), and what a reply line names: the size in a
// RETR reply, the port in a PASV reply.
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

// Framing: which lines make up one reply.
//
//   220-Welcome           a line with "-" in the fourth place continues
//    to the test server   so does a line that begins with a blank
//   220 Ready             any other line ends the reply
//
// The reply code on the lines is not compared, and an empty line (the peer
// has closed) never continues a reply. A reply's number, ReplyText and the
// result of Transaction are those of its first line; the other lines are
// only reported.
bool TKXFTP::IsContinuationLine(const std::string& Line) {
  if (Line.empty()) return false;
  return Line[0] == ' ' || (Line.size() >= 4 && Line[3] == '-');
}

// The one loop over continuation lines: each is read and reported at the
// dialogue level, then shown to OnLine.
//
// A whole reply, its first line included, may hold at most kMaxReplyLines
// lines and kMaxReplyBytes bytes. Without a bound a server that sends
// "220-..." or "150-..." for ever keeps the reader busy for as long as it
// likes. Real replies (a banner, FEAT, HELP, STAT) are a few dozen lines and
// a few KiB; the byte bound is the one a single line already has. Past the
// bound the reply fails like a broken one, and the control connection is
// closed, since the rest of that reply would be taken for the next one.
std::string TKXFTP::ReadContinuationLines(const std::string& First, const LineHook& OnLine) {
  std::string line = First;
  std::size_t bytes = First.size();
  int lines = 1;
  while (IsContinuationLine(line)) {
    if (lines == kMaxReplyLines) FailReplyTooLong();
    line = ReadLn();
    ++lines;
    bytes += line.size();
    if (bytes > kMaxReplyBytes) FailReplyTooLong();
    StatusMessage(LevelDialogue, line);
    if (OnLine) OnLine(line);
  }
  return line;
}

void TKXFTP::FailReplyTooLong() {
  DropClosedConnection();
  throw FTPException(ReplyTooLongText);
}

void TKXFTP::SkipReplyContinuation(const std::string& Line) { ReadContinuationLines(Line); }

// The greeting is read before anything is sent; every line is reported,
// the first one even when it is empty.
TKXFTP::Reply TKXFTP::ReadGreetingReply() {
  Reply reply;
  reply.first = ReadLn();
  StatusMessage(LevelDialogue, reply.first);
  reply.last = ReadContinuationLines(reply.first);
  ReplyText = reply.first;
  ReplyNumber = 0;
  ReplyNumber = ReplyNumberOf(reply.first);
  reply.number = ReplyNumber;
  return reply;
}

// A command and its whole reply. The socket component's Transaction sends
// the command and reads, reports and numbers the first line.
TKXFTP::Reply TKXFTP::Exchange(const std::string& Command) {
  RefuseLineBreak(Command);
  Reply reply;
  reply.first = TLinkhold::Transaction(Command);
  reply.number = ReplyNumber;
  reply.last = ReadContinuationLines(reply.first);
  return reply;
}

// Meaning: the reply numbers that refuse each step. ReplyNumber is a signed
// 16-bit number, so "no upper bound" ends at 32767; numbers are never
// negative. A step whose band is empty is never refused by its number.
namespace {

struct RefusalRule {
  Step step;
  bool closeRefuses;  // an empty reply (the server has closed) fails the step
  std::int16_t refusedFrom;
  std::int16_t refusedTo;
};

constexpr std::int16_t kNoUpperBound = 32767;

constexpr RefusalRule kRefusalRules[] = {
    // step             closed  refused numbers
    {Step::Greeting, true, 401, kNoUpperBound},  // above 400
    {Step::Login, true, 401, 599},               // 400 passes
    {Step::ProxyNaming, true, 1, 0},             // the proxy's answer is not judged
    {Step::Quit, false, 301, 599},               // an empty QUIT reply is no refusal
    {Step::Pasv, true, 500, kNoUpperBound},      // a 4xx reply is parsed for its port
    {Step::Port, true, 301, 599},
    {Step::Retr, true, 301, 599},     // continuation lines and the final reply: never judged
    {Step::Command, true, 400, 599},  // 500 to 502 also fire OnUnSupportedFunction
};

}  // namespace

Verdict Judge(Step step, const std::string& firstLine, std::int16_t number) {
  for (const RefusalRule& rule : kRefusalRules) {
    if (rule.step != step) continue;
    if (firstLine.empty()) return rule.closeRefuses ? Verdict::Closed : Verdict::Accepted;
    return number >= rule.refusedFrom && number <= rule.refusedTo ? Verdict::Refused : Verdict::Accepted;
  }
  return Verdict::Accepted;
}

bool IsUnsupported(std::int16_t number) { return number >= 500 && number <= 502; }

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
