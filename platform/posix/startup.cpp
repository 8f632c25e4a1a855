// Start-up and clean-up of the sockets layer.
#include "platform/posix/internal.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstring>

namespace px {

namespace {
// A start count shared by WSAStartup, WSACleanup and SocketsStarted gates the sockets layer. Each
// successful WSAStartup raises it and each WSACleanup lowers it, while every socket call refuses
// with 10093 as long as it is zero. A layer started twice therefore needs two clean-ups before the
// calls refuse again.
int startCount = 0;
constexpr WORD kVersion11 = 0x0101;  // major 1 in the low byte, minor 1 in the high byte
}  // namespace

int WSAStartup(WORD versionRequested, WSADATA* data) {
  if (!data) return WSAEFAULT;
  const int major = versionRequested & 0xFF;
  const int minor = (versionRequested >> 8) & 0xFF;
  // Request 0x0202 reads as major 2, minor 2 and is accepted, answered as 1.1; request 0x0001
  // reads as major 1, minor 0 and is refused.
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  std::memset(data, 0, sizeof *data);
  data->wVersion = kVersion11;
  data->wHighVersion = kVersion11;
  std::strncpy(data->szDescription, "ftpPX sockets on POSIX (GLib)", WSADESCRIPTION_LEN);
  std::strncpy(data->szSystemStatus, "Running", WSASYS_STATUS_LEN);
  rlimit files{};
  rlim_t maxSockets = 65535;
  // An unlimited or larger limit leaves 65535, so the cast to unsigned short keeps the value.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) maxSockets = std::min<rlim_t>(files.rlim_cur, 65535);
  data->iMaxSockets = static_cast<unsigned short>(maxSockets);
  data->iMaxUdpDg = 65467;
  data->lpVendorInfo = nullptr;
  ++startCount;
  return 0;
}

int WSACleanup() {
  if (startCount == 0) return posix::Fail(WSANOTINITIALISED);
  --startCount;
  return 0;
}

bool backend::SocketsStarted() {
  if (startCount > 0) return true;
  posix::Fail(WSANOTINITIALISED);
  return false;
}

}  // namespace px
