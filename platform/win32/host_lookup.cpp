// The host lookups of WSAAsyncGetHostByName and, for both families,
// WSAAsyncGetHostAddresses (getaddrinfo on a worker thread of its own). The system writes its answer
// into a buffer of the backend, not the caller's: a lookup can end after
// its window (and the caller's buffer with it) is gone. Only when the
// lookup has not been called off and its window still exists is the answer
// copied into the caller's buffer and the completion delivered.
#include "platform/win32/internal.h"

#include "platform/backend.h"

#include <cstring>
#include <memory>
#include <string>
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

// A lookup of both families. The worker owns nothing of the caller's: it
// fills `found` and posts the record's address to the router, which
// frees it. A record called off stays until then, marked.
struct AddressLookup {
  backend::HostLookupRequest request;
  std::string name;
  int error = 0;
  std::string officialName;
  std::vector<SOCKADDR_INET> found;
  bool cancelled = false;
};

std::unordered_map<std::uintptr_t, AddressLookup*> addressLookups;

::DWORD WINAPI ResolveBothFamilies(void* parameter) {
  auto* lookup = static_cast<AddressLookup*>(parameter);
  if (lookup->error == 0) {
    ::ADDRINFOA hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    ::ADDRINFOA* found = nullptr;
    const int status = ::getaddrinfo(lookup->name.c_str(), nullptr, &hints, &found);
    if (status != 0) {
      lookup->error = status;  // Windows answers with Windows Sockets numbers (11001 an unknown name)
    } else {
      lookup->officialName = found->ai_canonname ? found->ai_canonname : lookup->name;
      for (::ADDRINFOA* a = found; a; a = a->ai_next) {
        // The layer's records have the system's layout.
        if (!a->ai_addr || (a->ai_family != AF_INET && a->ai_family != AF_INET6)) continue;
        SOCKADDR_INET address{};
        std::memcpy(&address, a->ai_addr, a->ai_family == AF_INET ? sizeof(px::sockaddr_in) : sizeof(px::sockaddr_in6));
        lookup->found.push_back(address);
      }
      ::freeaddrinfo(found);
    }
  }
  ::PostMessageW(win32::Router(), win32::kAddressLookupDoneMessage, reinterpret_cast<WPARAM>(lookup), 0);
  return 0;
}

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

void RouteAddressLookupDone(WPARAM wParam) {
  auto found = addressLookups.find(static_cast<std::uintptr_t>(wParam));
  if (found == addressLookups.end()) return;
  std::unique_ptr<AddressLookup> lookup(found->second);
  addressLookups.erase(found);
  if (lookup->cancelled || !IsWindow(lookup->request.window)) return;
  lookup->request.name = lookup->name.c_str();
  Deliver(lookup->request.window, lookup->request.message, wParam,
          backend::FinishAddressLookup(lookup->error, lookup->officialName, lookup->found, lookup->request));
}

}  // namespace win32

HANDLE backend::StartHostLookup(const HostLookupRequest& request, int error) {
  if (request.all) {
    auto* lookup = new AddressLookup{request, request.name, error, {}, {}, false};
    const auto key = reinterpret_cast<std::uintptr_t>(lookup);
    addressLookups[key] = lookup;
    ::HANDLE thread = ::CreateThread(nullptr, 0, ResolveBothFamilies, lookup, 0, nullptr);
    if (!thread) {
      addressLookups.erase(key);
      delete lookup;
      win32::Fail(WSAENOBUFS);
      return 0;
    }
    ::CloseHandle(thread);
    return key;
  }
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
  if (auto both = addressLookups.find(task); both != addressLookups.end()) {
    if (both->second->cancelled) return false;
    both->second->cancelled = true;  // getaddrinfo cannot be stopped: its end is dropped
    return true;
  }
  auto found = lookups.find(task);
  if (found == lookups.end() || found->second.cancelled) return false;
  found->second.cancelled = true;
  ::WSACancelAsyncRequest(reinterpret_cast<::HANDLE>(task));
  return true;
}

}  // namespace px
