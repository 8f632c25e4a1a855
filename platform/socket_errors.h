// The one list of Windows Sockets errors: each error's name, its number, the
// POSIX errno that means it (none where no errno does), and the text the
// socket component reports for it. winsock.h makes the named numbers of it,
// the POSIX backend its errno translation, the socket component its table
// of texts.
//
// X(name, number, errno or NO_ERRNO, text), in ascending order of number.
// The texts are the component's described texts, kept word for word.
#pragma once

// Each user passes a macro X that is expanded once per row, so the named numbers, the errno
// translation and the texts all come from the same rows. A user whose X reads the third argument
// must give NO_ERRNO a meaning it can tell apart from a real errno, since rows such as 10036 and
// 10093 carry it. The numbers fall into two blocks with gaps, 10004 to 10093 and 11001 to 11004.
// EAGAIN stands for 10035, so a lookup from errno to number finds 10035 for it.
#define PX_SOCKET_ERRORS(X)                                                              \
  X(WSAEINTR, 10004, EINTR, "Interrupted system call")                                   \
  X(WSAEBADF, 10009, NO_ERRNO, "Bad file number")                                        \
  X(WSAEACCES, 10013, EACCES, "Permission denied")                                       \
  X(WSAEFAULT, 10014, EFAULT, "Bad address")                                             \
  X(WSAEINVAL, 10022, EINVAL, "Invalid argument")                                        \
  X(WSAEMFILE, 10024, EMFILE, "Too many open files")                                     \
  X(WSAEWOULDBLOCK, 10035, EAGAIN, "Operation would block")                              \
  X(WSAEINPROGRESS, 10036, NO_ERRNO, "Operation now in progress")                        \
  X(WSAEALREADY, 10037, EALREADY, "Operation already in progress")                       \
  X(WSAENOTSOCK, 10038, ENOTSOCK, "Socket operation on non-socket")                      \
  X(WSAEDESTADDRREQ, 10039, EDESTADDRREQ, "Destination address required")                \
  X(WSAEMSGSIZE, 10040, EMSGSIZE, "Message too long")                                    \
  X(WSAEPROTOTYPE, 10041, EPROTOTYPE, "Wrong protocol type for socket")                  \
  X(WSAENOPROTOOPT, 10042, ENOPROTOOPT, "Bad protocol option")                           \
  X(WSAEPROTONOSUPPORT, 10043, EPROTONOSUPPORT, "Protocol not supported")                \
  X(WSAESOCKTNOSUPPORT, 10044, ESOCKTNOSUPPORT, "Socket type not supported")             \
  X(WSAEOPNOTSUPP, 10045, EOPNOTSUPP, "Operation not supported on socket")               \
  X(WSAEPFNOSUPPORT, 10046, EPFNOSUPPORT, "Protocol family not supported")               \
  X(WSAEAFNOSUPPORT, 10047, EAFNOSUPPORT, "Address family not supported by protocol family") \
  X(WSAEADDRINUSE, 10048, EADDRINUSE, "Address already in use")                          \
  X(WSAEADDRNOTAVAIL, 10049, EADDRNOTAVAIL, "Can't assign requested address")            \
  X(WSAENETDOWN, 10050, ENETDOWN, "Network is down")                                     \
  X(WSAENETUNREACH, 10051, ENETUNREACH, "Network is unreachable")                        \
  X(WSAENETRESET, 10052, ENETRESET, "Network dropped connection or reset")               \
  X(WSAECONNABORTED, 10053, ECONNABORTED, "Software caused connection abort")            \
  X(WSAECONNRESET, 10054, ECONNRESET, "Connection reset by peer")                        \
  X(WSAENOBUFS, 10055, ENOBUFS, "No buffer space available")                             \
  X(WSAEISCONN, 10056, EISCONN, "Socket is already connected")                           \
  X(WSAENOTCONN, 10057, ENOTCONN, "Socket is not connected")                             \
  X(WSAESHUTDOWN, 10058, ESHUTDOWN, "Can't send after socket shutdown")                  \
  X(WSAETOOMANYREFS, 10059, ETOOMANYREFS, "Too many references, can't splice")           \
  X(WSAETIMEDOUT, 10060, ETIMEDOUT, "Connection timed out")                              \
  X(WSAECONNREFUSED, 10061, ECONNREFUSED, "Connection refused")                          \
  X(WSAELOOP, 10062, ELOOP, "Too many levels of symbolic links")                         \
  X(WSAENAMETOOLONG, 10063, ENAMETOOLONG, "File name too long")                          \
  X(WSAEHOSTDOWN, 10064, EHOSTDOWN, "Host is down")                                      \
  X(WSAEHOSTUNREACH, 10065, EHOSTUNREACH, "No route to Host")                            \
  X(WSAENOTEMPTY, 10066, NO_ERRNO, "Directory not empty")                                \
  X(WSAEPROCLIM, 10067, NO_ERRNO, "Too many processes")                                  \
  X(WSAEUSERS, 10068, NO_ERRNO, "Too many users")                                        \
  X(WSAEDQUOT, 10069, NO_ERRNO, "Disc quota exceeded")                                   \
  X(WSAESTALE, 10070, NO_ERRNO, "Stale NFS file handle")                                 \
  X(WSAEREMOTE, 10071, NO_ERRNO, "Too many levels of remote in path")                    \
  X(WSASYSNOTREADY, 10091, NO_ERRNO, "Network subsystem is unavailable")                 \
  X(WSAVERNOTSUPPORTED, 10092, NO_ERRNO, "Incompatible version of WINSOCK.DLL")          \
  X(WSANOTINITIALISED, 10093, NO_ERRNO, "Successful WSAStartup not yet performed")       \
  X(WSAHOST_NOT_FOUND, 11001, NO_ERRNO, "Host not found")                                \
  X(WSATRY_AGAIN, 11002, NO_ERRNO, "Non-Authoritative Host not found")                   \
  X(WSANO_RECOVERY, 11003, NO_ERRNO, "Non-Recoverable error: FORMERR, REFUSED, NOTIMP")  \
  X(WSANO_DATA, 11004, NO_ERRNO, "Valid name, no data record of requested type")
