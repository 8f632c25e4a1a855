// The host lookup of WSAAsyncGetHostByName. The system writes its answer
// into a buffer of the backend, not the caller's: a lookup can end after
// its window (and the caller's buffer with it) is gone. Only when the
// lookup has not been called off and its window still exists is the answer
// copied into the caller's buffer and the completion delivered.
#include "platform/win32/internal.h"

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
  bool cancelled = false;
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
  if (lookup.cancelled || !IsWindow(lookup.window)) return;
  const int error = HIWORD(lParam);
  // Without an error the system's answer is a hostent at the start of the buffer.
  const auto* answer = reinterpret_cast<const ::hostent*>(lookup.answer.get());
  const std::string name = error == 0 && answer->h_name ? answer->h_name : "";
  const std::vector<std::uint32_t> addresses = error == 0 ? AddressesOf(*answer) : std::vector<std::uint32_t>{};
  Deliver(lookup.window, lookup.message, wParam,
          backend::FinishHostLookup(error, name, addresses, lookup.buffer, lookup.bufferLength));
}

}  // namespace win32

HANDLE backend::StartHostLookup(const HostLookupRequest& request, int error) {
  Lookup lookup;
  lookup.window = request.window;
  lookup.message = request.message;
  lookup.buffer = request.buffer;
  lookup.bufferLength = request.bufferLength;
  lookup.answer = std::make_unique<char[]>(MAXGETHOSTSTRUCT);
  std::uintptr_t key = 0;
  if (error != 0) {
    // No system lookup: the end goes the same way as the system's would.
    // The answer buffer's address is the handle: no other lookup under way
    // can have it while the buffer lives.
    key = reinterpret_cast<std::uintptr_t>(lookup.answer.get());
    if (!::PostMessageW(win32::Router(), win32::kLookupDoneMessage, key, MAKELPARAM(0, error))) return 0;
  } else {
    ::HANDLE handle = ::WSAAsyncGetHostByName(win32::Router(), win32::kLookupDoneMessage, request.name,
                                              lookup.answer.get(), MAXGETHOSTSTRUCT);
    if (!handle) return 0;
    key = reinterpret_cast<std::uintptr_t>(handle);
  }
  lookups[key] = std::move(lookup);
  return key;
}

// The entry stays until the system's completion comes: Wine's
// WSACancelAsyncRequest does not stop a lookup that runs, which may still
// write the answer buffer. Marked, the completion is dropped. A lookup that
// Windows does stop keeps its 1 KiB buffer for the rest of the run.
bool backend::CancelHostLookup(HANDLE task) {
  auto found = lookups.find(task);
  if (found == lookups.end() || found->second.cancelled) return false;
  found->second.cancelled = true;
  ::WSACancelAsyncRequest(reinterpret_cast<::HANDLE>(task));
  return true;
}

}  // namespace px
