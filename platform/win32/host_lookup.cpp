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

// The system's IPv4 addresses, in network order.
std::vector<std::uint32_t> AddressesOf(const ::hostent& found) {
  std::vector<std::uint32_t> addresses;
  if (found.h_addrtype == AF_INET && found.h_length == 4) {
    for (char** a = found.h_addr_list; a && *a; ++a) {
      std::uint32_t address;
      std::memcpy(&address, *a, 4);
      addresses.push_back(address);
    }
  }
  return addresses;
}

}  // namespace

namespace win32 {

void RouteLookupDone(WPARAM wParam, LPARAM lParam) {
  auto found = lookups.find(static_cast<std::uintptr_t>(wParam));
  if (found == lookups.end()) return;
  Lookup lookup = std::move(found->second);
  lookups.erase(found);
  if (!IsWindow(lookup.window)) return;
  const int error = HIWORD(lParam);
  // Without an error the system's answer is a hostent at the start of the buffer.
  const auto* answer = reinterpret_cast<const ::hostent*>(lookup.answer.get());
  const std::string name = error == 0 && answer->h_name ? answer->h_name : "";
  const std::vector<std::uint32_t> addresses = error == 0 ? AddressesOf(*answer) : std::vector<std::uint32_t>{};
  Deliver(lookup.window, lookup.message, wParam,
          backend::FinishHostLookup(error, name, addresses, lookup.buffer, lookup.bufferLength));
}

}  // namespace win32

HANDLE WSAAsyncGetHostByName(HWND window, UINT message, const char* name, char* buffer, int bufferLength) {
  if (!win32::SocketsStarted()) return 0;
  if (const int refusal = backend::HostLookupRefusal(window, name, buffer, bufferLength)) {
    win32::Fail(refusal);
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
