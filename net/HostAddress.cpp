/*
 * Converts host texts and SOCKADDR_INET records of both families back and forth.
 * ParseAddressLiteral is the entry point for texts: display and identity helpers first try it, and
 * fall back to the text itself when it names no literal. The other helpers read only the family
 * and address fields, never the port.
 */
#include "net/HostAddress.h"

#include <cstring>

namespace lhold {

bool ParseAddressLiteral(const std::string& text, px::SOCKADDR_INET& address) {
  address = px::SOCKADDR_INET{};
  if (text.find('\0') != std::string::npos) return false;
  const px::u_long v4 = px::inet_addr(text.c_str());
  if (v4 != px::WS_INADDR_NONE) {
    address.Ipv4.sin_family = px::WS_AF_INET;
    address.Ipv4.sin_addr.s_addr = v4;
    return true;
  }
  std::string bare = text;
  // Brackets are stripped only as a pair; "[::1" stays as it is and fails the IPv6 parse.
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  px::in6_addr v6;
  if (px::inet_pton6(bare.c_str(), &v6) != 1) return false;
  address.Ipv6.sin6_family = px::WS_AF_INET6;
  address.Ipv6.sin6_addr = v6;
  return true;
}

std::string AddressText(const px::SOCKADDR_INET& address) {
  if (address.si_family == px::WS_AF_INET) return px::inet_ntoa(address.Ipv4.sin_addr);
  // 48 bytes holds the longest IPv6 text plus its terminator; a failed conversion gives "".
  char text[48];
  return px::inet_ntop6(&address.Ipv6.sin6_addr, text, sizeof text) ? text : "";
}

std::string AddressForDisplay(const px::SOCKADDR_INET& address) {
  return address.si_family == px::WS_AF_INET6 ? "[" + AddressText(address) + "]" : AddressText(address);
}

std::string HostForDisplay(const std::string& host) {
  px::SOCKADDR_INET address;
  if (!ParseAddressLiteral(host, address)) return host;
  return AddressForDisplay(address);
}

int AddressLength(const px::SOCKADDR_INET& address) {
  return address.si_family == px::WS_AF_INET6 ? sizeof(px::sockaddr_in6) : sizeof(px::sockaddr_in);
}

bool SameHostAddress(const px::SOCKADDR_INET& a, const px::SOCKADDR_INET& b) {
  if (a.si_family != b.si_family) return false;
  if (a.si_family == px::WS_AF_INET) return a.Ipv4.sin_addr.s_addr == b.Ipv4.sin_addr.s_addr;
  return std::memcmp(&a.Ipv6.sin6_addr, &b.Ipv6.sin6_addr, sizeof a.Ipv6.sin6_addr) == 0;
}

bool IsUnspecified(const px::SOCKADDR_INET& address) {
  if (address.si_family == px::WS_AF_INET) return address.Ipv4.sin_addr.s_addr == 0;
  static const px::in6_addr any{};
  return std::memcmp(&address.Ipv6.sin6_addr, &any, sizeof any) == 0;
}

std::string ServerIdentity(const std::string& host) {
  px::SOCKADDR_INET address;
  // A parse followed by AddressText normalizes the literal, e.g. "[2001:DB8::1]" becomes
  // "2001:db8::1"; a name is only lowered, ASCII letters alone.
  if (ParseAddressLiteral(host, address)) return AddressText(address);
  std::string name = host;
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace lhold
