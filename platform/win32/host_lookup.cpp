// WSAAsyncGetHostByName. The system writes its answer into a buffer of the
// backend, not the caller's: a lookup can end after its window (and the
// caller's buffer with it) is gone. Only when the window still exists is
// the answer copied into the caller's buffer and the completion delivered.
#include "platform/win32/win32.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace px {

namespace {

struct Lookup {
  px::HWND window = nullptr;
  UINT message = 0;
  char* buffer = nullptr;
  int bufferLength = 0;
  std::unique_ptr<char[]> answer;
};

std::unordered_map<std::uintptr_t, Lookup> lookups;

std::size_t AlignUp(std::size_t n) { return (n + alignof(char*) - 1) / alignof(char*) * alignof(char*); }

// Lays out, inside the caller's buffer: the hostent, the alias list (just
// its null), the address list, the addresses and the name, every pointer
// pointing into the buffer, as the POSIX backend does. Answers the length
// needed; writes only when it fits.
std::size_t WriteHostEntry(const ::hostent& found, char* base, std::size_t room) {
  std::vector<std::uint32_t> addresses;
  if (found.h_addrtype == AF_INET && found.h_length == 4) {
    for (char** a = found.h_addr_list; a && *a; ++a) {
      std::uint32_t address;
      std::memcpy(&address, *a, 4);
      addresses.push_back(address);
    }
  }
  const std::string name = found.h_name ? found.h_name : "";
  const std::size_t count = addresses.size();
  const std::size_t aliasesAt = AlignUp(sizeof(px::hostent));
  const std::size_t addressListAt = aliasesAt + sizeof(char*);
  const std::size_t addressesAt = addressListAt + (count + 1) * sizeof(char*);
  const std::size_t nameAt = addressesAt + 4 * count;
  const std::size_t needed = nameAt + name.size() + 1;
  if (needed > room) return needed;

  auto putPointer = [base](std::size_t at, const void* value) { std::memcpy(base + at, &value, sizeof value); };
  px::hostent entry{};
  entry.h_name = base + nameAt;
  entry.h_aliases = reinterpret_cast<char**>(base + aliasesAt);
  entry.h_addrtype = WS_AF_INET;
  entry.h_length = 4;
  entry.h_addr_list = reinterpret_cast<char**>(base + addressListAt);
  std::memcpy(base, &entry, sizeof entry);
  putPointer(aliasesAt, nullptr);
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(base + addressesAt + 4 * i, &addresses[i], 4);
    putPointer(addressListAt + i * sizeof(char*), base + addressesAt + 4 * i);
  }
  putPointer(addressListAt + count * sizeof(char*), nullptr);
  std::memcpy(base + nameAt, name.c_str(), name.size() + 1);
  return needed;
}

}  // namespace

namespace win32 {

void RouteLookupDone(WPARAM wParam, LPARAM lParam) {
  auto found = lookups.find(static_cast<std::uintptr_t>(wParam));
  if (found == lookups.end()) return;
  Lookup lookup = std::move(found->second);
  lookups.erase(found);
  if (!IsWindow(lookup.window)) return;
  int error = HIWORD(lParam);
  std::size_t length = 0;
  if (error == 0) {
    length = WriteHostEntry(*reinterpret_cast<const ::hostent*>(lookup.answer.get()), lookup.buffer,
                            static_cast<std::size_t>(lookup.bufferLength));
    if (length > static_cast<std::size_t>(lookup.bufferLength)) error = WSAENOBUFS;
  }
  Deliver(lookup.window, lookup.message, wParam,
          MAKELPARAM(static_cast<WORD>(length > 0xFFFF ? 0xFFFF : length), static_cast<WORD>(error)));
}

}  // namespace win32

HANDLE WSAAsyncGetHostByName(HWND window, UINT message, const char* name, char* buffer, int bufferLength) {
  if (!win32::SocketsStarted()) return 0;
  if (!name || !buffer || bufferLength <= 0) {
    win32::Fail(WSAEFAULT);
    return 0;
  }
  if (!IsWindow(window)) {
    win32::Fail(WSAEINVAL);
    return 0;
  }
  Lookup lookup;
  lookup.window = window;
  lookup.message = message;
  lookup.buffer = buffer;
  lookup.bufferLength = bufferLength;
  lookup.answer = std::make_unique<char[]>(MAXGETHOSTSTRUCT);
  ::HANDLE handle = ::WSAAsyncGetHostByName(win32::Router(), win32::kLookupDoneMessage, name, lookup.answer.get(),
                                            MAXGETHOSTSTRUCT);
  if (!handle) return 0;
  const auto key = reinterpret_cast<std::uintptr_t>(handle);
  lookups[key] = std::move(lookup);
  return key;
}

}  // namespace px
