// The one place where the system's error numbers become Windows Sockets
// numbers, and the thread's last error.
#include "platform/posix/internal.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace px {

namespace {
thread_local int lastError = 0;
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

void WriteStandardError(const std::string& text) { std::fputs(text.c_str(), stderr); }

int WSAGetLastError() { return lastError; }
void WSASetLastError(int error) { lastError = error; }

namespace posix {

namespace {

// The errno of each error of the one list; NO_ERRNO where none means it.
constexpr int NO_ERRNO = -1;
struct ErrnoMeaning {
  int errnoValue;
  int wsaError;
};
#define PX_ERRNO_MEANING(name, number, errnoValue, text) {errnoValue, number},
constexpr ErrnoMeaning kErrnoMeanings[] = {PX_SOCKET_ERRORS(PX_ERRNO_MEANING)};
#undef PX_ERRNO_MEANING

// Other errno values that the system gives for the same failure.
constexpr ErrnoMeaning kErrnoAliases[] = {
    {EBADF, WSAENOTSOCK},       // a closed or never opened descriptor
    {EPERM, WSAEACCES},
    {ENFILE, WSAEMFILE},
    {EWOULDBLOCK, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEWOULDBLOCK},  // a non-blocking connect under way
    {EPIPE, WSAECONNRESET},     // a send after the peer's reset
    {ENOMEM, WSAENOBUFS},
};

}  // namespace

int WsaErrorFromErrno(int errnoValue) {
  if (errnoValue == 0) return 0;
  for (const ErrnoMeaning& m : kErrnoMeanings) {
    if (m.errnoValue == errnoValue) return m.wsaError;
  }
  for (const ErrnoMeaning& m : kErrnoAliases) {
    if (m.errnoValue == errnoValue) return m.wsaError;
  }
  return WSAEINVAL;
}

int WsaErrorFromAddrInfo(int eaiValue) {
  switch (eaiValue) {
    case 0:           return 0;
    case EAI_NONAME:  return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:   return WSATRY_AGAIN;
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSAEAFNOSUPPORT;
#endif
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
