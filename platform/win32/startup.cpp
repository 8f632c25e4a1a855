// Start-up and clean-up of Windows Sockets, and the thread's last error.
// The record is filled field by field: the system's WSADATA of 64-bit
// Windows has another field order than the 1.1 record of the layer.
#include "platform/win32/internal.h"

#include <algorithm>
#include <cstring>

namespace px {

namespace {
int startCount = 0;
}  // namespace

int WSAStartup(WORD versionRequested, WSADATA* data) {
  if (!data) return WSAEFAULT;
  ::WSADATA system{};
  const int result = ::WSAStartup(versionRequested, &system);
  if (result != 0) return result;
  std::memset(data, 0, sizeof *data);
  data->wVersion = system.wVersion;
  data->wHighVersion = system.wHighVersion;
  std::memcpy(data->szDescription, system.szDescription, WSADESCRIPTION_LEN);
  std::memcpy(data->szSystemStatus, system.szSystemStatus, WSASYS_STATUS_LEN);
  data->iMaxSockets = system.iMaxSockets;
  data->iMaxUdpDg = system.iMaxUdpDg;
  data->lpVendorInfo = nullptr;
  ++startCount;
  return 0;
}

int WSACleanup() {
  const int result = ::WSACleanup();
  if (result == 0 && startCount > 0) --startCount;
  return result;
}

int WSAGetLastError() { return ::WSAGetLastError(); }
void WSASetLastError(int error) { ::WSASetLastError(error); }

bool backend::SocketsStarted() {
  if (startCount > 0) return true;
  ::WSASetLastError(WSANOTINITIALISED);
  return false;
}

namespace win32 {

int Fail(int wsaError) {
  ::WSASetLastError(wsaError);
  return SOCKET_ERROR;
}

}  // namespace win32
}  // namespace px
