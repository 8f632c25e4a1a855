// The socket calls: TCP over IPv4 and IPv6, with Windows Sockets numbers and the
// notification rules kept by the asynchronous selection.
#include "platform/posix/internal.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace px {

namespace {

using posix::Fail;
using posix::FailFromErrno;

// The socket's descriptor, or -1 with 10038 set for a handle that cannot be
// one. Whether it is a socket is left to the system call.
int Descriptor(SOCKET s) {
  if (s > static_cast<SOCKET>(INT_MAX)) {
    Fail(WSAENOTSOCK);
    return -1;
  }
  return static_cast<int>(s);
}

// The descriptor and the system's form of the address for connect and bind;
// false with the last error set when either cannot be had.
bool DescriptorAndAddress(SOCKET s, const px::sockaddr* name, int namelen, int& fd,
                           posix::SystemAddress& address) {
  if (!posix::SocketsStarted()) return false;
  fd = Descriptor(s);
  return fd >= 0 && posix::ToSystemAddress(name, namelen, address);
}

bool IsSocket(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
}

}  // namespace

SOCKET socket(int af, int type, int protocol) {
  if (!posix::SocketsStarted()) return INVALID_SOCKET;
  if (af != WS_AF_INET && af != WS_AF_INET6) {
    Fail(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (type != WS_SOCK_STREAM) {
    Fail(WSAESOCKTNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (protocol != 0 && protocol != WS_IPPROTO_TCP) {
    Fail(WSAEPROTONOSUPPORT);
    return INVALID_SOCKET;
  }
  const int fd = ::socket(af == WS_AF_INET ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    FailFromErrno(errno);
    return INVALID_SOCKET;
  }
  // An IPv6 socket is IPv6 alone, as on Windows.
  if (af == WS_AF_INET6) {
    const int only = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  }
  return static_cast<SOCKET>(fd);
}

int closesocket(SOCKET s) {
  if (!posix::SocketsStarted()) return SOCKET_ERROR;
  const int fd = Descriptor(s);
  if (fd < 0) return SOCKET_ERROR;
  // Never close a descriptor that is not a socket (standard input, a file).
  if (!IsSocket(fd)) return FailFromErrno(errno);
  // The registration and its queued notifications go first: the number can
  // come back from the very next socket().
  posix::ForgetSocket(fd);
  if (::close(fd) != 0 && errno != EINTR) return FailFromErrno(errno);
  return 0;
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  if (!posix::SocketsStarted()) return SOCKET_ERROR;
  const int fd = Descriptor(s);
  if (fd < 0) return SOCKET_ERROR;
  if (level != WS_SOL_SOCKET || optname != WS_SO_LINGER) return Fail(WSAENOPROTOOPT);
  if (!optval || optlen < static_cast<int>(sizeof(px::linger))) return Fail(WSAEFAULT);
  px::linger requested;
  std::memcpy(&requested, optval, sizeof requested);
  ::linger system{requested.l_onoff != 0 ? 1 : 0, requested.l_linger};
  if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &system, sizeof system) != 0) return FailFromErrno(errno);
  return 0;
}

int connect(SOCKET s, const px::sockaddr* name, int namelen) {
  int fd = -1;
  posix::SystemAddress address;
  if (!DescriptorAndAddress(s, name, namelen, fd, address)) return SOCKET_ERROR;
  // Windows refuses the any-address; Linux would connect it to this host.
  if (posix::IsUnconnectable(address)) return Fail(WSAEADDRNOTAVAIL);
  const bool registered = posix::IsRegistered(fd);
  const int result = ::connect(fd, address.get(), address.length);
  const int error = result == 0 ? 0 : errno;
  if (!registered) return result == 0 ? 0 : FailFromErrno(error);
  // A registered socket is non-blocking: like Windows, the call answers
  // 10035 and the outcome follows as FD_CONNECT, also when Linux knows it at
  // once (loopback refuses immediately).
  switch (error) {
    case 0:
      posix::PostConnectResult(fd, 0);
      return Fail(WSAEWOULDBLOCK);
    case EINPROGRESS:
      posix::NoteConnectStarted(fd);
      return Fail(WSAEWOULDBLOCK);
    case ECONNREFUSED:
      posix::PostConnectResult(fd, WSAECONNREFUSED);
      return Fail(WSAEWOULDBLOCK);
    default:
      return FailFromErrno(error);
  }
}

int send(SOCKET s, const char* buf, int len, int) {
  if (!posix::SocketsStarted()) return SOCKET_ERROR;
  const int fd = Descriptor(s);
  if (fd < 0) return SOCKET_ERROR;
  if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
  ssize_t sent;
  do {
    sent = ::send(fd, buf, static_cast<std::size_t>(len), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) posix::NoteSendBlocked(fd);
    return FailFromErrno(error);
  }
  return static_cast<int>(sent);
}

int recv(SOCKET s, char* buf, int len, int flags) {
  if (!posix::SocketsStarted()) return SOCKET_ERROR;
  const int fd = Descriptor(s);
  if (fd < 0) return SOCKET_ERROR;
  if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
  const bool peek = (flags & WS_MSG_PEEK) != 0;
  ssize_t got;
  do {
    got = ::recv(fd, buf, static_cast<std::size_t>(len), peek ? MSG_PEEK : 0);
  } while (got < 0 && errno == EINTR);
  const int error = errno;
  posix::NoteReceive(fd, peek, got < 0 ? SOCKET_ERROR : static_cast<int>(got), len);
  if (got < 0) return FailFromErrno(error);
  if (got == 0 && len > 0) {
    if (int reset = posix::StoredReceiveError(fd)) return Fail(reset);
  }
  return static_cast<int>(got);
}

int bind(SOCKET s, const px::sockaddr* name, int namelen) {
  int fd = -1;
  posix::SystemAddress address;
  if (!DescriptorAndAddress(s, name, namelen, fd, address)) return SOCKET_ERROR;
  if (::bind(fd, address.get(), address.length) != 0) return FailFromErrno(errno);
  return 0;
}

int listen(SOCKET s, int backlog) {
  if (!posix::SocketsStarted()) return SOCKET_ERROR;
  const int fd = Descriptor(s);
  if (fd < 0) return SOCKET_ERROR;
  if (::listen(fd, backlog) != 0) return FailFromErrno(errno);
  posix::NoteListen(fd);
  return 0;
}

SOCKET accept(SOCKET s, px::sockaddr* addr, int* addrlen) {
  if (!posix::SocketsStarted()) return INVALID_SOCKET;
  const int fd = Descriptor(s);
  if (fd < 0) return INVALID_SOCKET;
  if (addr && (!addrlen || *addrlen < static_cast<int>(sizeof(px::sockaddr_in)))) {
    Fail(WSAEFAULT);
    return INVALID_SOCKET;
  }
  posix::SystemAddress peer;
  socklen_t peerLength = sizeof peer.storage;
  // Like Windows, a socket accepted from a non-blocking listener is
  // non-blocking too.
  const int flags = SOCK_CLOEXEC | (posix::IsRegistered(fd) ? SOCK_NONBLOCK : 0);
  int accepted;
  do {
    accepted = ::accept4(fd, peer.get(), &peerLength, flags);
  } while (accepted < 0 && errno == EINTR);
  const int error = errno;
  posix::NoteAccept(fd);
  if (accepted < 0) {
    FailFromErrno(error);
    return INVALID_SOCKET;
  }
  peer.length = peerLength;
  if (!posix::FromSystemAddress(peer, addr, addrlen)) {
    // A record too small for the peer's family (an IPv4 record on an IPv6
    // listener): the connection is not handed out half-described.
    const int error = WSAGetLastError();
    ::close(accepted);
    Fail(error);
    return INVALID_SOCKET;
  }
  return static_cast<SOCKET>(accepted);
}

int getsockname(SOCKET s, px::sockaddr* name, int* namelen) {
  if (!posix::SocketsStarted()) return SOCKET_ERROR;
  const int fd = Descriptor(s);
  if (fd < 0) return SOCKET_ERROR;
  if (!name) return Fail(WSAEFAULT);
  posix::SystemAddress local;
  socklen_t length = sizeof local.storage;
  if (::getsockname(fd, local.get(), &length) != 0) return FailFromErrno(errno);
  local.length = length;
  return posix::FromSystemAddress(local, name, namelen) ? 0 : SOCKET_ERROR;
}

}  // namespace px
