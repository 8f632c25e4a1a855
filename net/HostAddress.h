// Host texts and addresses of both families: the literal forms a host may be
// named by, the texts an address is shown and sent as, and which hosts are
// one server.
#pragma once

#include <string>

#include "platform/winsock.h"

namespace lhold {

// A dotted IPv4 address, or an IPv6 address bare or in brackets
// ("2001:db8::1", "[2001:db8::1]"); the port is left 0. False for anything
// else (a name).
bool ParseAddressLiteral(const std::string& text, px::SOCKADDR_INET& address);

// The address as text: dotted for IPv4, the compressed form for IPv6.
std::string AddressText(const px::SOCKADDR_INET& address);
// The same, IPv6 in brackets: the form of log and reason lines, where a
// port or a colon may follow.
std::string AddressForDisplay(const px::SOCKADDR_INET& address);
// A host text for log and reason lines: an IPv6 literal in brackets, any
// other text as it stands.
std::string HostForDisplay(const std::string& host);

// The size of the address's record for connect and bind.
int AddressLength(const px::SOCKADDR_INET& address);
// Whether two addresses are the same host (the ports are not compared).
bool SameHostAddress(const px::SOCKADDR_INET& a, const px::SOCKADDR_INET& b);
// Whether the address is unspecified (0.0.0.0 or ::): no host.
bool IsUnspecified(const px::SOCKADDR_INET& address);

// The identity of the server a host text names: every form of one literal
// address gives the same identity ("[2001:DB8::1]", "2001:db8:0::1"), a
// name gives itself in lower case. All the addresses of one name are one
// server: a name is not resolved here. Mirror tries and sessions are
// counted by it.
std::string ServerIdentity(const std::string& host);

}  // namespace lhold
