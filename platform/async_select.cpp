// WSAAsyncSelect's rules before the backend registers the socket: sockets
// must be started, and a registration that asks for events needs a window
// that exists, or nothing it reports could ever be delivered.
#include "platform/backend.h"
#include "platform/window.h"
#include "platform/winsock.h"

namespace px {

int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) {
  if (!backend::SocketsStarted()) return SOCKET_ERROR;
  if (events != 0 && !IsWindow(window)) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  return backend::AsyncSelect(s, window, message, events);
}

}  // namespace px
