// WSAAsyncGetHostByName's rules, the same on every backend: which requests
// are refused, the empty name, the host entry a lookup leaves in the
// caller's buffer and the completion's lParam. The backend runs the lookup.
#include <cctype>
#include <cstring>

#include "platform/backend.h"
#include "platform/window.h"
#include "platform/winsock.h"

namespace px::backend {

namespace {

std::size_t AlignUp(std::size_t n) { return (n + alignof(char*) - 1) / alignof(char*) * alignof(char*); }

// The layout, all inside the buffer: the hostent, the alias list (just its
// null), the address list, the addresses (4 bytes each) and the name.
// Answers the length needed; writes only when that fits `room`.
std::size_t WriteHostEntry(const std::string& officialName, const std::vector<std::uint32_t>& addresses, char* buffer,
                           std::size_t room) {
  const std::size_t count = addresses.size();
  const std::size_t aliasesAt = AlignUp(sizeof(px::hostent));
  const std::size_t addressListAt = aliasesAt + sizeof(char*);
  const std::size_t addressesAt = addressListAt + (count + 1) * sizeof(char*);
  const std::size_t nameAt = addressesAt + 4 * count;
  const std::size_t needed = nameAt + officialName.size() + 1;
  if (!buffer || needed > room) return needed;

  auto putPointer = [buffer](std::size_t at, const void* value) { std::memcpy(buffer + at, &value, sizeof value); };
  px::hostent entry{};
  entry.h_name = buffer + nameAt;
  entry.h_aliases = reinterpret_cast<char**>(buffer + aliasesAt);
  entry.h_addrtype = WS_AF_INET;
  entry.h_length = 4;
  entry.h_addr_list = reinterpret_cast<char**>(buffer + addressListAt);
  std::memcpy(buffer, &entry, sizeof entry);
  putPointer(aliasesAt, nullptr);
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(buffer + addressesAt + 4 * i, &addresses[i], 4);
    putPointer(addressListAt + i * sizeof(char*), buffer + addressesAt + 4 * i);
  }
  putPointer(addressListAt + count * sizeof(char*), nullptr);
  std::memcpy(buffer + nameAt, officialName.c_str(), officialName.size() + 1);
  return needed;
}

}  // namespace

LPARAM FinishHostLookup(int error, const std::string& officialName, const std::vector<std::uint32_t>& addresses,
                        char* buffer, int bufferLength) {
  std::size_t length = 0;
  if (error == 0) {
    const std::size_t room = bufferLength > 0 ? static_cast<std::size_t>(bufferLength) : 0;
    length = WriteHostEntry(officialName, addresses, buffer, room);
    if (length > room) error = WSAENOBUFS;
  }
  return MAKELPARAM(static_cast<WORD>(length > 0xFFFF ? 0xFFFF : length), static_cast<WORD>(error));
}

}  // namespace px::backend

namespace px {

namespace {

// An IPv6 address written as such ("::1", "[fe80::1%eth0]"): a colon, and
// only what such an address is written with. No host name has a colon.
bool IsIPv6Address(const char* name) {
  bool colon = false;
  for (const char* c = name; *c; ++c) {
    if (*c == ':') colon = true;
    else if (*c == '%') break;  // the zone that may follow
    else if (!std::isxdigit(static_cast<unsigned char>(*c)) && *c != '.' && *c != '[' && *c != ']') return false;
  }
  return colon;
}

}  // namespace

HANDLE WSAAsyncGetHostByName(HWND window, UINT message, const char* name, char* buffer, int bufferLength) {
  if (!backend::SocketsStarted()) return 0;
  int refusal = 0;
  if (!name || !buffer || bufferLength <= 0) refusal = WSAEFAULT;
  else if (!IsWindow(window)) refusal = WSAEINVAL;
  if (refusal != 0) {
    WSASetLastError(refusal);
    return 0;
  }
  // An empty name is no host. Windows would answer it with this computer's
  // own address, so a mirror line without a host would fetch from here; it
  // fails as an unknown name does, without asking the system.
  // An IPv6 address has a family these sockets (IPv4) cannot reach: that
  // is the answer, on every backend, rather than an unknown name.
  const int error = *name == '\0' ? WSAHOST_NOT_FOUND : IsIPv6Address(name) ? WSAEAFNOSUPPORT : 0;
  return backend::StartHostLookup({window, message, name, buffer, bufferLength}, error);
}

int WSACancelAsyncRequest(HANDLE asyncTask) {
  if (!backend::SocketsStarted()) return SOCKET_ERROR;
  if (asyncTask == 0 || !backend::CancelHostLookup(asyncTask)) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  return 0;
}

}  // namespace px
