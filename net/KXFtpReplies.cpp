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

// The one reader of a whole reply: the first line, every line that
// continues it, and the last one. Every line is reported at the dialogue
// level as it arrives and then shown to OnLine.
//
// The first line becomes ReplyText and ReplyNumber (ReplyText stays set when
// the number raises the range error), except for RETR's final reply, after
// which both still name the RETR reply. An empty first line (the server has
// closed) is reported only for the greeting and the final reply. The first
// line is judged before more is read: a refused RETR fails on its first
// line, and its further lines are left for the next command's drain.
//
// A whole reply, its first line included, may hold at most kMaxReplyLines
// lines and kMaxReplyBytes bytes. Without a bound a server that sends
// "220-..." or "150-..." for ever keeps the reader busy for as long as it
// likes. Real replies (a banner, FEAT, HELP, STAT) are a few dozen lines and
// a few KiB; the byte bound is the one a single line already has. Past the
// bound the reply fails like a broken one, and the control connection is
// closed, since the rest of that reply would be taken for the next one.
TKXFTP::Reply TKXFTP::ReadReply(Step step, const LineHook& OnLine) {
  Reply reply;
  reply.first = ReadLn();
  const bool numbered = step != Step::FinalReply;
  if (numbered) {
    ReplyText = reply.first;
    ReplyNumber = 0;
  }
  if (!reply.first.empty() || step == Step::Greeting || step == Step::FinalReply) {
    StatusMessage(LevelDialogue, reply.first);
  }
  if (numbered) reply.number = ReplyNumber = ReplyNumberOf(reply.first);
  reply.verdict = Judge(step, reply.first, reply.number);
  if (reply.verdict == Verdict::Refused && step == Step::Retr) return reply;
  if (OnLine) OnLine(reply.first);

  reply.last = reply.first;
  std::size_t bytes = reply.first.size();
  int lines = 1;
  while (IsContinuationLine(reply.last)) {
    if (lines == kMaxReplyLines) FailReplyTooLong();
    reply.last = ReadLn();
    ++lines;
    bytes += reply.last.size();
    if (bytes > kMaxReplyBytes) FailReplyTooLong();
    StatusMessage(LevelDialogue, reply.last);
    if (OnLine) OnLine(reply.last);
  }
  return reply;
}

void TKXFTP::FailReplyTooLong() {
  DropClosedConnection();
  throw FTPException(ReplyTooLongText);
}

// A command and its whole reply. The socket component's Transaction does
// the same for the one line it reads: the trace, and ReplyNumber cleared
// before the command goes out.
TKXFTP::Reply TKXFTP::Exchange(const std::string& Command) { return Exchange(Command, Step::Unjudged); }

TKXFTP::Reply TKXFTP::Exchange(const std::string& Command, Step step, const LineHook& OnLine) {
  RefuseLineBreak(Command);
  StatusMessage(LevelTrace, "Transaction");
  ReplyNumber = 0;
  Writeln(Command);
  return ReadReply(step, OnLine);
}

// Meaning: what a reply's number tells each step. ReplyNumber is a signed
// 16-bit number, so "no upper bound" ends at 32767; numbers are never
// negative, and kClosed stands for an empty reply (the server has closed).
// The first row of the step that holds the number wins; a number that no
// row of its step names is accepted.
namespace {

struct RefusalRule {
  Step step;
  std::int16_t from;
  std::int16_t to;
  Verdict verdict;
};

constexpr std::int16_t kNoUpperBound = 32767;
constexpr std::int16_t kClosed = -1;

constexpr RefusalRule kRefusalRules[] = {
    // A greeting below 401 means the server will talk: 220, or 120 (ready
    // soon). 421 and the other negative replies turn us away, and so does
    // a number past 599, which no FTP server sends. 400 is no reply code.
    {Step::Greeting, kClosed, kClosed, Verdict::Closed},
    {Step::Greeting, 401, kNoUpperBound, Verdict::Refused},
    // USER and PASS: 230 logs in, 331 asks for the password, 332 goes on to
    // the command that the server will refuse if it wanted an account. 400
    // is no reply code and passes, and so does anything past 599.
    {Step::Login, kClosed, kClosed, Verdict::Closed},
    {Step::Login, 331, 331, Verdict::NeedsPassword},
    {Step::Login, 401, 599, Verdict::Refused},
    // The proxy's answer to the naming is not judged: proxies answer it in
    // ways of their own, and the login that follows shows a real refusal.
    // A 331 to USER user@host asks for the real server's password.
    {Step::ProxyNaming, kClosed, kClosed, Verdict::Closed},
    {Step::ProxyNaming, 331, 331, Verdict::NeedsPassword},
    // 221 says goodbye. A server that closes at once on QUIT has done what
    // QUIT asks, so an empty reply is no refusal.
    {Step::Quit, 301, 599, Verdict::Refused},
    // Only 5xx refuses PASV: a 4xx reply goes on to the port parse, which
    // fails with a conversion error unless the line names a port.
    {Step::Pasv, kClosed, kClosed, Verdict::Closed},
    {Step::Pasv, 500, kNoUpperBound, Verdict::Refused},
    // 200 accepts PORT and 1xx opens the data connection for RETR; a 3xx
    // would ask for more than this client sends. Past 599 passes.
    {Step::Port, kClosed, kClosed, Verdict::Closed},
    {Step::Port, 301, 599, Verdict::Refused},
    {Step::Retr, kClosed, kClosed, Verdict::Closed},
    {Step::Retr, 301, 599, Verdict::Refused},
    // RETR's final reply is never judged: it comes after the data, whose
    // completeness CheckDataComplete has judged already; a 426 then still
    // counts as done.
    // A command: every negative reply refuses it, and 500 to 502 (syntax
    // error, bad parameters, not implemented) mean the server does not
    // take the command at all, which OnUnSupportedFunction also hears.
    // 1xx to 3xx, 600 and above succeed.
    {Step::Command, kClosed, kClosed, Verdict::Closed},
    {Step::Command, 500, 502, Verdict::Unsupported},
    {Step::Command, 400, 599, Verdict::Refused},
};

}  // namespace

Verdict Judge(Step step, const std::string& firstLine, std::int16_t number) {
  const std::int16_t key = firstLine.empty() ? kClosed : number;
  for (const RefusalRule& rule : kRefusalRules) {
    if (rule.step == step && key >= rule.from && key <= rule.to) return rule.verdict;
  }
  return Verdict::Accepted;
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

std::uint16_t TKXFTP::ExtendedPassiveDataPort(const std::string& Line) {
  const auto malformed = [&Line]() { return EConvertError("'" + Line + "' names no extended passive port"); };
  const std::size_t open = Line.find('(');
  if (open == std::string::npos || open + 5 > Line.size()) throw malformed();
  const char d = Line[open + 1];
  if (d < 33 || d > 126 || IsDigit(d) || Line[open + 2] != d || Line[open + 3] != d) throw malformed();
  const std::size_t end = Line.find(d, open + 4);
  if (end == std::string::npos || end + 1 >= Line.size() || Line[end + 1] != ')') throw malformed();
  const std::string digits = Line.substr(open + 4, end - open - 4);
  if (digits.empty() || digits.size() > 5) throw malformed();
  for (char c : digits) {
    if (!IsDigit(c)) throw malformed();
  }
  const std::int32_t port = StrToInt(digits);
  if (port <= 0 || port > 65535) throw malformed();
  return static_cast<std::uint16_t>(port);
}

}  // namespace kxftp
