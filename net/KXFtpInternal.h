// Helpers shared by the sources of unit KXFtp; not part of its interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/KXFtp.h"
#include "net/LholdReplyNumber.h"

namespace kxftp {

// The socket unit's parser numbers the FTP component's replies too.
using lhold::ReplyNumberOf;

// Message of the failure raised when the server closes the control
// connection before a reply line is complete.
inline constexpr const char* ConnectionClosedText = "Connection closed by server";

// Bounds of one whole reply (KXFtpReplies.cpp says why), and the message of
// the FTPException raised past them.
inline constexpr int kMaxReplyLines = 1000;
inline constexpr std::size_t kMaxReplyBytes = 65536;
inline constexpr const char* ReplyTooLongText = "Reply too long";

// Message of the FTPException of a data connection that ends before the
// size the RETR reply announced.
inline constexpr const char* DataEndedShortText = "Data connection closed before the announced size";

// Message of the FTPException of a resumed download whose server sent more
// than the rest of the file after REST (it started from the wrong place).
inline constexpr const char* ResumeOverrunText = "Data connection sent more than the rest of the file after REST";

// Raises FTPException when the text holds a CR or LF, which would end the
// command early and put a further command of the text's choosing onto the
// control connection.
void RefuseLineBreak(const std::string& Text);

// A decimal integer as StrToInt reads one: leading blanks, an optional
// sign, digits, nothing after them; EConvertError otherwise.
std::int32_t StrToInt(const std::string& Text);

// The steps of the dialogue whose replies are judged. Which numbers refuse
// each one is the table in KXFtpReplies.cpp.
enum class Step : std::uint8_t {
  Greeting,     // the server's first reply
  Login,        // USER and PASS, also the firewall's
  ProxyNaming,  // USER user@host, OPEN host or SITE host to a proxy
  Quit,         // QUIT in Disconnect
  Pasv,         // PASV of a passive download
  Port,         // PORT of an active download
  Retr,         // RETR: its first line alone decides
  FinalReply,   // the reply after a download's data: read, never judged
  Command,      // DoCommand
  Unjudged,     // ABOR, and the replies that Transaction returns
};

enum class Verdict : std::uint8_t {
  Accepted,
  Refused,        // the reply's number is in the step's refusal band
  Closed,         // the reply is empty: the server has closed the connection
  NeedsPassword,  // 331 to a USER: the password follows
  Unsupported,    // a refusal of a command the server does not take (500 to 502)
};

// The verdict on a reply of `step`, from its first line and number.
Verdict Judge(Step step, const std::string& firstLine, std::int16_t number);

}  // namespace kxftp
