// IPv4 address texts and the conversion between the layer's 16-byte
// sockaddr_in and the system's.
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
    if (*p < '0' || *p > '9') return WS_INADDR_NONE;
    unsigned value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      if (++digits > 3 || value > 255) return WS_INADDR_NONE;
      ++p;
    }
    hostOrder = (hostOrder << 8) | value;
    ++parts;
    if (*p == '\0') break;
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

bool ToSystemAddress(const px::sockaddr* name, int namelen, ::sockaddr_in& out) {
  if (!name || namelen < static_cast<int>(sizeof(px::sockaddr_in))) {
    Fail(WSAEFAULT);
    return false;
  }
  px::sockaddr_in in;
  std::memcpy(&in, name, sizeof in);
  if (in.sin_family != WS_AF_INET) {
    Fail(WSAEAFNOSUPPORT);
    return false;
  }
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = in.sin_port;
  out.sin_addr.s_addr = in.sin_addr.s_addr;
  return true;
}

bool FromSystemAddress(const ::sockaddr_in& in, px::sockaddr* out, int* outlen) {
  if (!out) return true;
  if (!outlen || *outlen < static_cast<int>(sizeof(px::sockaddr_in))) {
    Fail(WSAEFAULT);
    return false;
  }
  px::sockaddr_in result{};
  result.sin_family = WS_AF_INET;
  result.sin_port = in.sin_port;
  result.sin_addr.s_addr = in.sin_addr.s_addr;
  std::memcpy(out, &result, sizeof result);
  *outlen = sizeof result;
  return true;
}

}  // namespace posix
}  // namespace px
