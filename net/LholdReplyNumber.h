// The one parser of reply numbers: the number a reply line starts with.
// Transaction numbers the one line it reads with it (ReplyNumber), and the
// FTP component's reply reader numbers the first line of each reply.
#pragma once

#include <cstdint>
#include <string>

namespace lhold {

// The number a reply line starts with: its leading decimal digits, at most
// 10 of them, as in "226 Transfer complete." -> 226. 0 when the line has
// none or they do not fit 32 bits; a number above 32767 does not fit
// ReplyNumber and raises the range error ("Range check error").
std::int16_t ReplyNumberOf(const std::string& Line);

}  // namespace lhold
