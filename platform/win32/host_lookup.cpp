// WSAAsyncGetHostByName. The system writes its answer into a buffer of the
// backend, not the caller's: a lookup can end after its window (and the
// caller's buffer with it) is gone. Only when the window still exists is
// the answer copied into the caller's buffer and the completion delivered.
#include "platform/win32/win32.h"

#include "platform/backend.h"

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

std::size_t WriteHostEntry(const ::hostent& found, char* buffer, std::size_t room) {
  std::vector<std::uint32_t> addresses;
  if (found.h_addrtype == AF_INET && found.h_length == 4) {
    for (char** a = found.h_addr_list; a && *a; ++a) {
      std::uint32_t address;
      std::memcpy(&address, *a, 4);
      addresses.push_back(address);
    }
  }
  return backend::WriteHostEntry(found.h_name ? found.h_name : "", addresses, buffer, room);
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
