// The one place where the system's error numbers become Windows Sockets
// numbers, and the thread's last error.
#include "platform/posix/internal.h"

#include <cerrno>

namespace px {

namespace {
thread_local int lastError = 0;
}

int WSAGetLastError() { return lastError; }
void WSASetLastError(int error) { lastError = error; }

namespace posix {

int WsaErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case 0:               return 0;
    case EINTR:           return WSAEINTR;
    case EBADF:           return WSAENOTSOCK;
    case ENOTSOCK:        return WSAENOTSOCK;
    case EACCES:          return WSAEACCES;
    case EPERM:           return WSAEACCES;
    case EFAULT:          return WSAEFAULT;
    case EINVAL:          return WSAEINVAL;
    case EMFILE:          return WSAEMFILE;
    case ENFILE:          return WSAEMFILE;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:     return WSAEWOULDBLOCK;
#endif
    case EAGAIN:          return WSAEWOULDBLOCK;
    case EINPROGRESS:     return WSAEWOULDBLOCK;
    case EALREADY:        return WSAEALREADY;
    case EDESTADDRREQ:    return WSAEDESTADDRREQ;
    case EMSGSIZE:        return WSAEMSGSIZE;
    case EPROTOTYPE:      return WSAEPROTOTYPE;
    case ENOPROTOOPT:     return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:      return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:    return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:    return WSAEAFNOSUPPORT;
    case EADDRINUSE:      return WSAEADDRINUSE;
    case EADDRNOTAVAIL:   return WSAEADDRNOTAVAIL;
    case ENETDOWN:        return WSAENETDOWN;
    case ENETUNREACH:     return WSAENETUNREACH;
    case ENETRESET:       return WSAENETRESET;
    case ECONNABORTED:    return WSAECONNABORTED;
    case ECONNRESET:      return WSAECONNRESET;
    case EPIPE:           return WSAECONNRESET;
    case ENOBUFS:         return WSAENOBUFS;
    case ENOMEM:          return WSAENOBUFS;
    case EISCONN:         return WSAEISCONN;
    case ENOTCONN:        return WSAENOTCONN;
    case ESHUTDOWN:       return WSAESHUTDOWN;
    case ETOOMANYREFS:    return WSAETOOMANYREFS;
    case ETIMEDOUT:       return WSAETIMEDOUT;
    case ECONNREFUSED:    return WSAECONNREFUSED;
    case ELOOP:           return WSAELOOP;
    case ENAMETOOLONG:    return WSAENAMETOOLONG;
    case EHOSTDOWN:       return WSAEHOSTDOWN;
    case EHOSTUNREACH:    return WSAEHOSTUNREACH;
    default:              return WSAEINVAL;
  }
}

int WsaErrorFromAddrInfo(int eaiValue) {
  switch (eaiValue) {
    case 0:           return 0;
    case EAI_NONAME:  return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:   return WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA:  return WSANO_DATA;
#endif
    default:          return WSANO_RECOVERY;
  }
}

int Fail(int wsaError) {
  lastError = wsaError;
  return SOCKET_ERROR;
}

int FailFromErrno(int errnoValue) { return Fail(WsaErrorFromErrno(errnoValue)); }

}  // namespace posix
}  // namespace px
