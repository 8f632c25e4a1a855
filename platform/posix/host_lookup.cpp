// The host lookup of WSAAsyncGetHostByName: an IPv4 lookup on a worker
// thread. The result comes back to the loop's thread through an idle
// source; only there is the caller's buffer written and the completion
// posted, and only while the lookup has not been called off and its window
// still exists (otherwise the buffer may be gone).
#include "platform/posix/internal.h"

#include <atomic>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

namespace px {

namespace {

struct Lookup {
  HWND window = nullptr;
  UINT message = 0;
  char* buffer = nullptr;
  int bufferLength = 0;
  HANDLE handle = 0;
  std::string name;
  // Filled by the worker.
  int error = 0;
  std::string officialName;
  std::vector<std::uint32_t> addresses;  // network order
  // Set by the worker once it is done with the lookup, read by the loop's
  // thread before it reads the result or frees the lookup. GLib's lock
  // orders the two as well, but ThreadSanitizer does not see GLib's locks;
  // this pair it sees.
  std::atomic<bool> handedOver{false};
};

// The lookup that the worker has handed to the loop's thread.
Lookup& Received(gpointer data) {
  Lookup& lookup = *static_cast<Lookup*>(data);
  lookup.handedOver.load(std::memory_order_acquire);
  return lookup;
}

HANDLE lastHandle = 0;
// The lookups under way, by handle; touched on the loop's thread only.
std::unordered_set<HANDLE> running;

void Resolve(Lookup& lookup) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(lookup.name.c_str(), nullptr, &hints, &found);
  if (status != 0) {
    lookup.error = posix::WsaErrorFromAddrInfo(status);
    // A name with IPv6 addresses only is there, but out of these sockets'
    // reach: said so, not as an unknown name.
    if (lookup.error == WSAHOST_NOT_FOUND || lookup.error == WSANO_DATA) {
      hints.ai_family = AF_INET6;
      hints.ai_flags = 0;
      if (getaddrinfo(lookup.name.c_str(), nullptr, &hints, &found) == 0) {
        freeaddrinfo(found);
        lookup.error = WSAEAFNOSUPPORT;
      }
    }
    return;
  }
  lookup.officialName = found->ai_canonname ? found->ai_canonname : lookup.name;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family != AF_INET || !a->ai_addr) continue;
    ::sockaddr_in in;
    std::memcpy(&in, a->ai_addr, sizeof in);
    bool known = false;
    for (auto address : lookup.addresses) known = known || address == in.sin_addr.s_addr;
    if (!known) lookup.addresses.push_back(in.sin_addr.s_addr);
  }
  freeaddrinfo(found);
  if (lookup.addresses.empty()) lookup.error = WSANO_DATA;
}

gboolean Complete(gpointer data) {
  Lookup& lookup = Received(data);
  if (running.erase(lookup.handle) == 0) return G_SOURCE_REMOVE;  // called off
  if (!IsWindow(lookup.window)) return G_SOURCE_REMOVE;
  PostMessage(lookup.window, lookup.message, lookup.handle,
              backend::FinishHostLookup(lookup.error, lookup.officialName, lookup.addresses, lookup.buffer,
                                        lookup.bufferLength));
  return G_SOURCE_REMOVE;
}

// Hands the finished lookup to the loop's thread; g_source_attach is safe
// from any thread and wakes the loop.
void ReturnToLoop(Lookup* lookup) {
  lookup->handedOver.store(true, std::memory_order_release);
  GSource* done = g_idle_source_new();
  g_source_set_priority(done, G_PRIORITY_DEFAULT);
  g_source_set_callback(done, Complete, lookup, [](gpointer p) { delete &Received(p); });
  g_source_attach(done, posix::Context());
  g_source_unref(done);
}

}  // namespace

HANDLE backend::StartHostLookup(const HostLookupRequest& request, int error) {
  auto* lookup = new Lookup;
  lookup->window = request.window;
  lookup->message = request.message;
  lookup->buffer = request.buffer;
  lookup->bufferLength = request.bufferLength;
  const HANDLE handle = ++lastHandle;
  lookup->handle = handle;
  lookup->name = request.name;
  lookup->error = error;
  posix::AttachQueueSource();
  running.insert(handle);
  if (error != 0) {
    ReturnToLoop(lookup);
    return handle;
  }
  try {
    std::thread([lookup] {
      Resolve(*lookup);
      ReturnToLoop(lookup);
    }).detach();
  } catch (const std::system_error&) {
    running.erase(handle);
    delete lookup;
    posix::Fail(WSAENOBUFS);
    return 0;
  }
  return handle;
}

bool backend::CancelHostLookup(HANDLE task) { return running.erase(task) > 0; }

}  // namespace px
