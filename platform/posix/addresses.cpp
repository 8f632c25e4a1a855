// IPv4 address texts and the conversion between the layer's address
// records (sockaddr_in, sockaddr_in6) and the system's.
#include "platform/posix/internal.h"

#include <cstdio>
#include <cstring>

namespace px {

// Dotted text of four decimal parts of 0 to 255; anything else, the empty
// text included, gives WS_INADDR_NONE.
u_long inet_addr(const char* cp) {
  if (!cp) return WS_INADDR_NONE;
  std::uint32_t hostOrder = 0;
  int parts = 0;
  const char* p = cp;
  while (true) {
    // Each part must start with a digit, so "", ".1.2.3", "1..2.3" and a trailing dot all fail
    // here.
    if (*p < '0' || *p > '9') return WS_INADDR_NONE;
    unsigned value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      // A part may have at most three digits, so "0001" fails even though its value fits; the
      // check runs after each digit.
      if (++digits > 3 || value > 255) return WS_INADDR_NONE;
      ++p;
    }
    hostOrder = (hostOrder << 8) | value;
    ++parts;
    if (*p == '\0') break;
    // A fifth part is refused, and fewer than four (for example "10.1") fail just below.
    if (*p != '.' || parts == 4) return WS_INADDR_NONE;
    ++p;
  }
  if (parts != 4) return WS_INADDR_NONE;
  std::uint8_t bytes[4] = {static_cast<std::uint8_t>(hostOrder >> 24), static_cast<std::uint8_t>(hostOrder >> 16),
                           static_cast<std::uint8_t>(hostOrder >> 8), static_cast<std::uint8_t>(hostOrder)};
  u_long networkOrder = 0;
  std::memcpy(&networkOrder, bytes, 4);
  return networkOrder;
}

char* inet_ntoa(in_addr in) {
  thread_local char text[16];
  std::uint8_t bytes[4];
  std::memcpy(bytes, &in.s_addr, 4);
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

namespace posix {

// `in` must point at a whole record of its family, because AF_INET6 copies sizeof(sockaddr_in6)
// bytes. Any other family leaves `out` zeroed and answers false.
bool ToLayerAddress(const ::sockaddr* in, px::SOCKADDR_INET& out) {
  out = px::SOCKADDR_INET{};
  if (in->sa_family == AF_INET) {
    ::sockaddr_in v4;
    std::memcpy(&v4, in, sizeof v4);
    out.Ipv4.sin_family = WS_AF_INET;
    out.Ipv4.sin_port = v4.sin_port;
    out.Ipv4.sin_addr.s_addr = v4.sin_addr.s_addr;
    return true;
  }
  if (in->sa_family == AF_INET6) {
    ::sockaddr_in6 v6;
    std::memcpy(&v6, in, sizeof v6);
    out.Ipv6.sin6_family = WS_AF_INET6;
    out.Ipv6.sin6_port = v6.sin6_port;
    out.Ipv6.sin6_flowinfo = v6.sin6_flowinfo;
    std::memcpy(out.Ipv6.sin6_addr.u.Byte, v6.sin6_addr.s6_addr, 16);
    out.Ipv6.sin6_scope_id = v6.sin6_scope_id;
    return true;
  }
  return false;
}

bool ToSystemAddress(const px::sockaddr* name, int namelen, SystemAddress& out) {
  // Every record must be at least as long as an IPv4 one before its family is read; IPv6 then
  // needs its larger size as well.
  if (!name || namelen < static_cast<int>(sizeof(px::sockaddr_in))) {
    Fail(WSAEFAULT);
    return false;
  }
  short family;
  std::memcpy(&family, name, sizeof family);
  out = SystemAddress{};
  if (family == WS_AF_INET) {
    px::sockaddr_in in;
    std::memcpy(&in, name, sizeof in);
    ::sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = in.sin_port;
    v4.sin_addr.s_addr = in.sin_addr.s_addr;
    std::memcpy(&out.storage, &v4, sizeof v4);
    out.length = sizeof v4;
    return true;
  }
  if (family == WS_AF_INET6) {
    if (namelen < static_cast<int>(sizeof(px::sockaddr_in6))) {
      Fail(WSAEFAULT);
      return false;
    }
    px::sockaddr_in6 in;
    std::memcpy(&in, name, sizeof in);
    ::sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = in.sin6_port;
    v6.sin6_flowinfo = in.sin6_flowinfo;
    std::memcpy(v6.sin6_addr.s6_addr, in.sin6_addr.u.Byte, 16);
    v6.sin6_scope_id = in.sin6_scope_id;
    std::memcpy(&out.storage, &v6, sizeof v6);
    out.length = sizeof v6;
    return true;
  }
  Fail(WSAEAFNOSUPPORT);
  return false;
}

bool FromSystemAddress(const SystemAddress& in, px::sockaddr* out, int* outlen) {
  // With a null `out` nothing is wanted: the call succeeds and `outlen` is left untouched.
  if (!out) return true;
  px::SOCKADDR_INET result;
  if (!ToLayerAddress(in.get(), result)) {
    Fail(WSAEAFNOSUPPORT);
    return false;
  }
  const int size = result.si_family == WS_AF_INET ? sizeof(px::sockaddr_in) : sizeof(px::sockaddr_in6);
  // `outlen` gives the room on entry and the size written on exit; when the room is too small,
  // nothing is copied.
  if (!outlen || *outlen < size) {
    Fail(WSAEFAULT);
    return false;
  }
  std::memcpy(out, &result, static_cast<std::size_t>(size));
  *outlen = size;
  return true;
}

bool IsUnconnectable(const SystemAddress& address) {
  // A record counts as unconnectable when it holds the any-address or port 0. Any family other
  // than AF_INET is read as IPv6.
  if (address.storage.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const ::sockaddr_in*>(&address.storage);
    return v4->sin_addr.s_addr == 0 || v4->sin_port == 0;
  }
  const auto* v6 = reinterpret_cast<const ::sockaddr_in6*>(&address.storage);
  static const ::in6_addr any{};
  return std::memcmp(&v6->sin6_addr, &any, sizeof any) == 0 || v6->sin6_port == 0;
}

}  // namespace posix
}  // namespace px
