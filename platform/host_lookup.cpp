// WSAAsyncGetHostByName's rules, the same on every backend: which requests
// are refused, the empty name, the host entry a lookup leaves in the
// caller's buffer and the completion's lParam. The backend runs the lookup.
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

bool SameAddress(const SOCKADDR_INET& a, const SOCKADDR_INET& b) {
  if (a.si_family != b.si_family) return false;
  if (a.si_family == WS_AF_INET) return a.Ipv4.sin_addr.s_addr == b.Ipv4.sin_addr.s_addr;
  return std::memcmp(&a.Ipv6.sin6_addr, &b.Ipv6.sin6_addr, sizeof a.Ipv6.sin6_addr) == 0 &&
         a.Ipv6.sin6_scope_id == b.Ipv6.sin6_scope_id;
}

}  // namespace

std::vector<SOCKADDR_INET> InterleaveFamilies(const std::vector<SOCKADDR_INET>& inSystemOrder) {
  std::vector<SOCKADDR_INET> first, other;
  for (const SOCKADDR_INET& address : inSystemOrder) {
    bool known = false;
    for (const auto& seen : first) known = known || SameAddress(seen, address);
    for (const auto& seen : other) known = known || SameAddress(seen, address);
    if (known) continue;
    (address.si_family == inSystemOrder.front().si_family ? first : other).push_back(address);
  }
  std::vector<SOCKADDR_INET> order;
  for (std::size_t i = 0; i < first.size() || i < other.size(); ++i) {
    if (i < first.size()) order.push_back(first[i]);
    if (i < other.size()) order.push_back(other[i]);
  }
  return order;
}

LPARAM FinishAddressLookup(int error, const std::string& officialName, const std::vector<SOCKADDR_INET>& found,
                           const HostLookupRequest& request) {
  std::vector<SOCKADDR_INET> order = error == 0 ? InterleaveFamilies(found) : std::vector<SOCKADDR_INET>{};
  if (error == 0 && order.empty()) error = WSANO_DATA;
  std::vector<std::uint32_t> ipv4;
  for (const auto& address : order) {
    if (address.si_family == WS_AF_INET) ipv4.push_back(address.Ipv4.sin_addr.s_addr);
  }
  const LPARAM result = FinishHostLookup(error, officialName, ipv4, request.buffer, request.bufferLength);
  if (HIWORD(result) == 0) {
    *request.all = HOSTADDRESSES{};
    for (const auto& address : order) {
      if (request.all->count == WS_MAX_HOST_ADDRESSES) break;
      request.all->addresses[request.all->count++] = address;
    }
  }
  return result;
}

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

HANDLE StartLookup(HWND window, UINT message, const char* name, char* buffer, int bufferLength, HOSTADDRESSES* all,
                   bool wantsAll) {
  if (!backend::SocketsStarted()) return 0;
  int refusal = 0;
  if (!name || !buffer || bufferLength <= 0 || (wantsAll && !all)) refusal = WSAEFAULT;
  else if (!IsWindow(window)) refusal = WSAEINVAL;
  if (refusal != 0) {
    WSASetLastError(refusal);
    return 0;
  }
  // An empty name is no host. Windows would answer it with this computer's
  // own address, so a mirror line without a host would fetch from here; it
  // fails as an unknown name does, without asking the system.
  const int error = *name == '\0' ? WSAHOST_NOT_FOUND : 0;
  return backend::StartHostLookup({window, message, name, buffer, bufferLength, all}, error);
}

}  // namespace

HANDLE WSAAsyncGetHostByName(HWND window, UINT message, const char* name, char* buffer, int bufferLength) {
  return StartLookup(window, message, name, buffer, bufferLength, nullptr, false);
}

HANDLE WSAAsyncGetHostAddresses(HWND window, UINT message, const char* name, char* buffer, int bufferLength,
                                HOSTADDRESSES* all) {
  return StartLookup(window, message, name, buffer, bufferLength, all, true);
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
