// The host entry that WSAAsyncGetHostByName leaves in the caller's buffer.
// Every backend writes it the same way, whatever its lookup gave.
#include <cstring>

#include "platform/backend.h"
#include "platform/winsock.h"

namespace px::backend {

namespace {

std::size_t AlignUp(std::size_t n) { return (n + alignof(char*) - 1) / alignof(char*) * alignof(char*); }

}  // namespace

// The layout, all inside the buffer: the hostent, the alias list (just its
// null), the address list, the addresses (4 bytes each) and the name.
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

}  // namespace px::backend
