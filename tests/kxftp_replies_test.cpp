// Reading FTP reply lines: sizes, passive ports, continuation lines and
// command kinds.
#include <gtest/gtest.h>

#include "net/KXFtp.h"
#include "tests/support/fixtures/kxftp_fixture.h"

namespace {

using kxftp::TCmdType;
using kxftp::TKXFTP;

// The count is the number that ends just before the first "byte" of the line, in any letter case.
// For example, "(12345 bytes)" gives 12345. If the reply code is the only number before that word,
// the code itself comes back, so "150 ... bytes follow" gives 150. A number too large for a signed
// 32-bit value gives 0.
TEST(KXFtpReplies, ParseByteCountTakesTheLastNumberBeforeTheFirstByte) {
  const struct {
    const char* line;
    std::int32_t count;
  } cases[] = {
      {"150 Opening BINARY mode data connection for a.zip (12345 bytes).\r\n", 12345},
      {"226 Transfer complete.\r\n", 0},
      {"150 Opening data connection, bytes follow\r\n", 150},  // only the reply code stands before
      {"150 Here come 42 BYTES and then 7 bytes\r\n", 42},     // the first BYTE in any case decides
      {"150 file2 (99 ByTeS)\r\n", 99},
      {"bytes 150\r\n", 0},                                     // no digit before the word
      {"150 x (2147483647 bytes)\r\n", 2147483647},
      {"150 x (2147483648 bytes)\r\n", 0},                     // does not fit 32 bits
      {"150 x (99999999999999999999 bytes)\r\n", 0},
      {"150 x (007 bytes)\r\n", 7},
      {"", 0},
  };
  // The line is printed next to a failure so that the failing case can be seen.
  for (const auto& c : cases) EXPECT_EQ(TKXFTP::ParseByteCount(c.line), c.count) << c.line;
}

// Only a 213 reply followed by nothing but a number gives a size. A 550 reply that carries a
// number gives 0, and so does a 213 reply whose number has more text after it.
TEST(KXFtpReplies, ParseSizeReplyReadsOnly213WithANumber) {
  const struct {
    const char* line;
    std::int32_t size;
  } cases[] = {
      {"213 12345\r\n", 12345},
      {"213 0\r\n", 0},
      {"213 2147483647\r\n", 2147483647},
      {"213 2147483648\r\n", 0},  // does not fit 32 bits: no size rather than a wrong one
      {"213 12 bytes\r\n", 0},    // not the answer RFC 3659 gives
      {"213 \r\n", 0},
      {"550 12345 bytes\r\n", 0},
      {"502 Command not implemented.\r\n", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TKXFTP::ParseSizeReply(c.line), c.size) << c.line;
}

// The port is the fifth field times 256 plus the sixth. For example, 19,137 gives 19*256+137 =
// 5001, and 255,255 gives 65535. A field outside 0..255 raises ERangeError. Text that is not a
// number raises EConvertError quoting it. A blank after a field is refused, but a blank before it
// is not. Without a closing parenthesis, or without any fields (the 425 reply), the quoted field
// is empty.
TEST(KXFtpReplies, PassiveDataPortReadsFieldsFiveAndSix) {
  const struct {
    const char* line;
    const char* outcome;
    std::uint16_t port;
  } cases[] = {
      {"227 Entering Passive Mode (10,0,0,5,19,137)\r\n", "ok", 5001},
      {"227 Entering Passive Mode (127,0,0,1,0,21).\r\n", "ok", 21},
      {"227 =127,0,0,1,255,255)\r\n", "ok", 65535},
      {"227 Entering Passive Mode (127,0,0,1, 4,1)\r\n", "ok", 1025},  // a leading blank is read
      {"227 Entering Passive Mode (10,0,0,5,19,137\r\n", "EConvertError: '' is not a valid integer value", 0},
      {"227 Entering Passive Mode (10,0,0,5,x,137)\r\n", "EConvertError: 'x' is not a valid integer value", 0},
      {"227 Entering Passive Mode (10,0,0,5,19,1x7)\r\n", "EConvertError: '1x7' is not a valid integer value", 0},
      {"227 Entering Passive Mode (10,0,0,5,19 ,137)\r\n", "EConvertError: '19 ' is not a valid integer value", 0},
      {"227 Entering Passive Mode (10,0,0,5,300,1)\r\n", "ERangeError: Range check error", 0},
      {"227 Entering Passive Mode (10,0,0,5,-1,1)\r\n", "ERangeError: Range check error", 0},
      {"227 Entering Passive Mode (10,0,0,5,1,99999999999)\r\n",
       "EConvertError: '99999999999' is not a valid integer value", 0},
      {"425 Cannot open passive connection.\r\n", "EConvertError: '' is not a valid integer value", 0},
  };
  for (const auto& c : cases) {
    std::uint16_t port = 0;
    // When parsing throws, the assignment never runs, so port keeps its 0. That is why the error
    // cases expect 0.
    EXPECT_EQ(kxtest::Outcome([&] { port = TKXFTP::PassiveDataPort(c.line); }), c.outcome) << c.line;
    EXPECT_EQ(port, c.port) << c.line;
  }
}

// A line that starts with a blank continues, as does a line whose fourth character is '-'. The
// first three characters are not checked, so "abc-" counts. "23-" does not count, because its dash
// is the third character.
TEST(KXFtpReplies, ContinuationLinesBeginWithABlankOrHaveADashFourth) {
  const struct {
    const char* line;
    bool continues;
  } cases[] = {
      {"230-Welcome\r\n", true},  {" more text\r\n", true}, {"230 Logged in\r\n", false},
      {"230\r\n", false},         {"23-\r\n", false},       {" \r\n", true},
      {" ", true},                {"", false},              {"ab-", false},
      {"abc-", true},             {"220-", true},
  };
  for (const auto& c : cases) EXPECT_EQ(TKXFTP::IsContinuationLine(c.line), c.continues) << '"' << c.line << '"';
}

// Only an exact first word counts. Lower case, a leading blank, "CWDX" and "PWD " with a trailing
// blank all give Other. "CWD" followed by an argument, or standing alone, gives Cwd.
TEST(KXFtpReplies, CommandKindComparesTheFirstWordCaseSensitively) {
  const struct {
    const char* command;
    TCmdType kind;
  } cases[] = {
      {"CWD x", TCmdType::Cwd},     {"CWD", TCmdType::Cwd},      {"cwd x", TCmdType::Other},
      {"MKD new", TCmdType::Mkd},   {"DELE f", TCmdType::Dele},  {"RMD old", TCmdType::Rmd},
      {"PWD", TCmdType::Pwd},       {"PWD ", TCmdType::Other},   {"pwd", TCmdType::Other},
      {"CWDX a", TCmdType::Other},  {" CWD x", TCmdType::Other}, {"TYPE I", TCmdType::Other},
      {"", TCmdType::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(TKXFTP::CommandKind(c.command), c.kind) << '"' << c.command << '"';
}

}  // namespace
