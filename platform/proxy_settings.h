// The user's own proxy settings as the system keeps them.
#pragma once

#include <string>

namespace px {

// The proxy settings that apply to `Url` (an ftp:// address): `List` as
// Windows writes it ("ftp=host:port;socks=host:port", or "host:port" for
// every scheme) and `Bypass` (";"-separated names with "*" and "<local>").
// A PAC script or WPAD, when the settings name one, is asked for `Url`
// and its answer comes as the list. False when the system names no proxy
// (always on POSIX, where there is no such store: the environment is read
// by the program itself).
bool SystemProxyFor(const std::string& Url, std::string& List, std::string& Bypass);

}  // namespace px
