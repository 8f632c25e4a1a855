// The socket calls: the system's own, with the layer's records (which have
// the system's layout) passed through. Receives tell the asynchronous
// selection what they saw, for its peek rule.
#include "platform/win32/win32.h"

namespace px {

namespace {

static_assert(sizeof(px::sockaddr) == sizeof(::sockaddr));
static_assert(sizeof(px::sockaddr_in) == sizeof(::sockaddr_in));
static_assert(sizeof(px::linger) == sizeof(::linger));
static_assert(sizeof(px::hostent) == sizeof(::hostent));
static_assert(sizeof(px::SOCKET) == sizeof(::SOCKET));

const ::sockaddr* System(const px::sockaddr* name) { return reinterpret_cast<const ::sockaddr*>(name); }
::sockaddr* System(px::sockaddr* name) { return reinterpret_cast<::sockaddr*>(name); }

}  // namespace

SOCKET socket(int af, int type, int protocol) { return ::socket(af, type, protocol); }

int closesocket(SOCKET s) {
  // The registration goes first: its queued notifications must find nothing,
  // and the number can come back from the very next socket().
  win32::ForgetSocket(s);
  return ::closesocket(s);
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  return ::setsockopt(s, level, optname, optval, optlen);
}

int connect(SOCKET s, const px::sockaddr* name, int namelen) { return ::connect(s, System(name), namelen); }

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

u_long inet_addr(const char* cp) { return ::inet_addr(cp); }

char* inet_ntoa(in_addr in) {
  ::in_addr system{};
  system.S_un.S_addr = in.s_addr;
  return ::inet_ntoa(system);
}

}  // namespace px
