// The socket calls: the system's own, with the layer's records (which have
// the system's layout) passed through. Receives tell the asynchronous
// selection what they saw, for its peek rule.
#include "platform/win32/internal.h"

#include <cstring>

namespace px {

namespace {

static_assert(sizeof(px::sockaddr) == sizeof(::sockaddr));
static_assert(sizeof(px::sockaddr_in) == sizeof(::sockaddr_in));
static_assert(sizeof(px::sockaddr_in6) == sizeof(::sockaddr_in6));
static_assert(px::WS_AF_INET6 == AF_INET6);
static_assert(sizeof(px::linger) == sizeof(::linger));
static_assert(sizeof(px::hostent) == sizeof(::hostent));
static_assert(sizeof(px::SOCKET) == sizeof(::SOCKET));

const ::sockaddr* System(const px::sockaddr* name) { return reinterpret_cast<const ::sockaddr*>(name); }
::sockaddr* System(px::sockaddr* name) { return reinterpret_cast<::sockaddr*>(name); }

}  // namespace

// The layer's subset: TCP over IPv4 and IPv6, and only while the layer's own
// start-ups are in force (another user of Windows Sockets in the process
// keeps the system's count up).
SOCKET socket(int af, int type, int protocol) {
  if (!win32::SocketsStarted()) return INVALID_SOCKET;
  const int refusal = af != WS_AF_INET && af != WS_AF_INET6              ? WSAEAFNOSUPPORT
                      : type != WS_SOCK_STREAM                           ? WSAESOCKTNOSUPPORT
                      : protocol != 0 && protocol != WS_IPPROTO_TCP ? WSAEPROTONOSUPPORT
                                                                         : 0;
  if (refusal != 0) {
    win32::Fail(refusal);
    return INVALID_SOCKET;
  }
  return ::socket(af, type, protocol);
}

int closesocket(SOCKET s) {
  // The registration goes first: its queued notifications must find nothing,
  // and the number can come back from the very next socket().
  win32::ForgetSocket(s);
  return ::closesocket(s);
}

// Of the options only SO_LINGER belongs to the subset.
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  if (level != WS_SOL_SOCKET || optname != WS_SO_LINGER) {
    // An invalid socket still says so first.
    int type = 0, length = sizeof type;
    if (::getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) != 0) return SOCKET_ERROR;
    return win32::Fail(WSAENOPROTOOPT);
  }
  return ::setsockopt(s, level, optname, optval, optlen);
}

int connect(SOCKET s, const px::sockaddr* name, int namelen) {
  // Windows refuses the any-address and port 0 itself; Wine hands them to
  // the host, which would connect them to this host.
  if (name && namelen >= static_cast<int>(sizeof(px::sockaddr_in)) && name->sa_family == WS_AF_INET) {
    const auto* in = reinterpret_cast<const px::sockaddr_in*>(name);
    if (in->sin_addr.s_addr == 0 || in->sin_port == 0) return win32::Fail(WSAEADDRNOTAVAIL);
  }
  if (name && namelen >= static_cast<int>(sizeof(px::sockaddr_in6)) && name->sa_family == WS_AF_INET6) {
    const auto* in = reinterpret_cast<const px::sockaddr_in6*>(name);
    static const px::in6_addr any{};
    if (std::memcmp(&in->sin6_addr, &any, sizeof any) == 0 || in->sin6_port == 0) {
      return win32::Fail(WSAEADDRNOTAVAIL);
    }
  }
  return ::connect(s, System(name), namelen);
}

int send(SOCKET s, const char* buf, int len, int flags) { return ::send(s, buf, len, flags); }

int recv(SOCKET s, char* buf, int len, int flags) {
  const int got = ::recv(s, buf, len, flags);
  const int error = ::WSAGetLastError();
  win32::NoteReceive(s, (flags & WS_MSG_PEEK) != 0, got);
  ::WSASetLastError(error);
  return got;
}

int bind(SOCKET s, const px::sockaddr* name, int namelen) { return ::bind(s, System(name), namelen); }

int listen(SOCKET s, int backlog) { return ::listen(s, backlog); }

SOCKET accept(SOCKET s, px::sockaddr* addr, int* addrlen) { return ::accept(s, System(addr), addrlen); }

int getsockname(SOCKET s, px::sockaddr* name, int* namelen) { return ::getsockname(s, System(name), namelen); }

// Four decimal parts of 0 to 255 and nothing else: the system's call also
// takes "a.b.c", octal and hexadecimal parts and text after a space.
u_long inet_addr(const char* cp) {
  if (!cp) return WS_INADDR_NONE;
  int parts = 0, digits = 0;
  unsigned value = 0;
  for (const char* p = cp;; ++p) {
    if (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      if (++digits > 3 || value > 255) return WS_INADDR_NONE;
      continue;
    }
    if (digits == 0 || (*p != '.' && *p != '\0') || ++parts > 4) return WS_INADDR_NONE;
    if (*p == '\0') break;
    digits = 0;
    value = 0;
  }
  return parts == 4 ? ::inet_addr(cp) : WS_INADDR_NONE;
}

char* inet_ntoa(in_addr in) {
  ::in_addr system{};
  system.S_un.S_addr = in.s_addr;
  return ::inet_ntoa(system);
}

}  // namespace px
