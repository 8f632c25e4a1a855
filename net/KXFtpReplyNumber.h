// The one parser of FTP reply numbers, defined beside the FTP component's
// reply reader (KXFtpReplies.cpp). The socket component's Transaction,
// which numbers the one line it reads, uses it too.
#pragma once

#include <cstdint>
#include <string>

namespace kxftp {

// The number a reply line starts with: its leading decimal digits, at most
// 10 of them, as in "226 Transfer complete." -> 226. 0 when the line has
// none or they do not fit 32 bits; a number above 32767 does not fit
// ReplyNumber and raises the range error ("Range check error").
std::int16_t ReplyNumberOf(const std::string& Line);

}  // namespace kxftp
