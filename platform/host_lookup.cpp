// The end of WSAAsyncGetHostByName: the host entry it leaves in the caller's
// buffer and the completion's lParam. Every backend finishes a lookup the
// same way, whatever its lookup gave.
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

int HostLookupRefusal(HWND window, const char* name, const char* buffer, int bufferLength) {
  if (!name || !buffer || bufferLength <= 0) return WSAEFAULT;
  if (!IsWindow(window)) return WSAEINVAL;
  return 0;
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
