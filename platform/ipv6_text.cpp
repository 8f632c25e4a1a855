// IPv6 address texts, the same on every backend: eight groups of up to four
// hexadecimal digits, one "::" for a run of zero groups, and a dotted IPv4
// tail in the last 32 bits. No zone ("%eth0"): a mirror list names servers,
// not links.
#include <cstdio>
#include <cstring>

#include "platform/winsock.h"

namespace px {

int inet_pton6(const char* text, in6_addr* address) {
  if (!text || !address) return 0;
  std::uint16_t groups[8] = {};
  int count = 0, gapAt = -1;
  const char* p = text;
  if (p[0] == ':' && p[1] == ':') {
    gapAt = 0;
    p += 2;
  }
  while (*p) {
    if (count == 8) return 0;
    // A dotted tail fills the last two groups.
    const char* end = p;
    while (*end && *end != ':') ++end;
    if (*end == '\0' && std::memchr(p, '.', static_cast<std::size_t>(end - p))) {
      const u_long v4 = inet_addr(p);
      if (v4 == WS_INADDR_NONE || count > 6) return 0;
      std::uint8_t b[4];
      std::memcpy(b, &v4, 4);
      groups[count++] = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
      groups[count++] = static_cast<std::uint16_t>(b[2] << 8 | b[3]);
      p = end;
      break;
    }
    unsigned value = 0;
    int digits = 0;
    for (; *p && *p != ':'; ++p, ++digits) {
      const char c = *p;
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                         : c >= 'A' && c <= 'F'           ? c - 'A' + 10
                                                                          : -1;
      if (d < 0 || digits == 4) return 0;
      value = value << 4 | static_cast<unsigned>(d);
    }
    if (digits == 0) return 0;
    groups[count++] = static_cast<std::uint16_t>(value);
    if (*p == ':') {
      ++p;
      if (*p == ':') {
        if (gapAt >= 0) return 0;
        gapAt = count;
        ++p;
      } else if (*p == '\0') {
        return 0;  // a trailing single colon
      }
    }
  }
  if (gapAt < 0 ? count != 8 : count > 7) return 0;
  std::uint16_t full[8] = {};
  const int tail = gapAt < 0 ? 0 : count - gapAt;
  for (int i = 0; i < count - tail; ++i) full[i] = groups[i];
  for (int i = 0; i < tail; ++i) full[8 - tail + i] = groups[gapAt + i];
  for (int i = 0; i < 8; ++i) {
    address->u.Byte[2 * i] = static_cast<std::uint8_t>(full[i] >> 8);
    address->u.Byte[2 * i + 1] = static_cast<std::uint8_t>(full[i]);
  }
  return 1;
}

const char* inet_ntop6(const in6_addr* address, char* text, int size) {
  if (!address || !text) return nullptr;
  unsigned groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = address->u.Byte[2 * i] << 8 | address->u.Byte[2 * i + 1];
  // The longest run of two or more zero groups, the first of equals, is "::".
  int bestAt = -1, bestLength = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > bestLength) {
      bestAt = i;
      bestLength = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  char out[48];
  int n = 0;
  for (int i = 0; i < 8; ++i) {
    if (i == bestAt) {
      n += std::snprintf(out + n, sizeof out - static_cast<std::size_t>(n), "::");
      i += bestLength - 1;
      continue;
    }
    if (n > 0 && out[n - 1] != ':') out[n++] = ':';
    n += std::snprintf(out + n, sizeof out - static_cast<std::size_t>(n), "%x", groups[i]);
  }
  out[n] = '\0';
  if (n + 1 > size) return nullptr;
  std::memcpy(text, out, static_cast<std::size_t>(n) + 1);
  return text;
}

}  // namespace px
