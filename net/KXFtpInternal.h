// Helpers shared by the sources of unit KXFtp; not part of its interface.
#pragma once

#include <cstdint>
#include <string>

#include "net/KXFtp.h"

namespace kxftp {

// Message of the failure raised when the server closes the control
// connection before a reply line is complete.
inline constexpr const char* ConnectionClosedText = "Connection closed by server";

// Raises FTPException when the text holds a CR or LF, which would end the
// command early and put a further command of the text's choosing onto the
// control connection.
void RefuseLineBreak(const std::string& Text);

// The number formed by the leading decimal digits (at most 10) of a reply
// line, 0 when there are none or they do not fit 32 bits; a number above
// 32767 raises the range error, as for any reply.
std::int16_t ReplyNumberOf(const std::string& Line);

// A decimal integer as StrToInt reads one: leading blanks, an optional
// sign, digits, nothing after them; EConvertError otherwise.
std::int32_t StrToInt(const std::string& Text);

}  // namespace kxftp
