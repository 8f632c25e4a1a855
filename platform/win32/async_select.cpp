// WSAAsyncSelect through the router window. Each registration gets a message
// number of its own, so that a notification still queued for a closed
// socket whose number came back with a new socket matches nothing and is
// dropped. The router hands the rest to the registered layer window.
//
// The peek rule: Windows posts FD_READ again at once after a peek that left
// data waiting. A caller that peeks, finds less than it needs and waits would
// then wake thousands of times a second. So an FD_READ that comes after a
// peek while no more than the peek saw is waiting is held back; while one is
// held, a watch timer looks at the waiting count and passes the FD_READ on
// once more has arrived. Any other receive ends the hold. One that finds
// nothing waiting after a peek is dropped: the peek re-enabled FD_READ, so
// the next data is announced anyway.
#include "platform/win32/internal.h"

#include <unordered_map>
#include <vector>

namespace px {

namespace win32 {
namespace {

// How often a held FD_READ looks for more data.
constexpr UINT kPeekWatchMs = 10;

struct Registration {
  UINT systemMessage = 0;
  px::HWND window = nullptr;
  UINT message = 0;
  long events = 0;
  // Bytes the last receive saw when it was a peek; -1 after any other.
  long peekSeen = -1;
  bool held = false;
};

std::unordered_map<SOCKET, Registration> registrations;
UINT nextMessage = kFirstSocketMessage;
bool watching = false;

UINT FreshMessage() {
  for (;;) {
    const UINT candidate = nextMessage;
    nextMessage = nextMessage == kLastSocketMessage ? kFirstSocketMessage : nextMessage + 1;
    bool used = false;
    for (const auto& [s, r] : registrations) used = used || r.systemMessage == candidate;
    if (!used) return candidate;
  }
}

long Waiting(SOCKET s) {
  ::u_long waiting = 0;
  return ::ioctlsocket(s, FIONREAD, &waiting) == 0 ? static_cast<long>(waiting) : 0;
}

void Watch(bool on) {
  if (on == watching) return;
  watching = on;
  if (on) {
    ::SetTimer(Router(), kPeekWatchTimer, kPeekWatchMs, nullptr);
  } else {
    ::KillTimer(Router(), kPeekWatchTimer);
  }
}

void UpdateWatch() {
  bool any = false;
  for (const auto& [s, r] : registrations) any = any || r.held;
  Watch(any);
}

}  // namespace

bool RouteSocketMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message < kFirstSocketMessage || message > kLastSocketMessage) return false;
  const SOCKET s = static_cast<SOCKET>(wParam);
  auto found = registrations.find(s);
  if (found == registrations.end() || found->second.systemMessage != message) return true;
  Registration& r = found->second;
  if (LOWORD(lParam) == FD_READ && r.peekSeen >= 0) {
    const long waiting = Waiting(s);
    // Nothing waits: the notification is older than the last receive, which
    // re-enabled FD_READ, so the system announces the next data itself.
    if (waiting == 0) return true;
    if (waiting <= r.peekSeen) {
      r.held = true;
      Watch(true);
      return true;
    }
  }
  Deliver(r.window, r.message, wParam, lParam);
  return true;
}

void RoutePeekWatch() {
  std::vector<SOCKET> ready;
  for (auto& [s, r] : registrations) {
    if (r.held && Waiting(s) > r.peekSeen) ready.push_back(s);
  }
  for (SOCKET s : ready) {
    // A handler may have closed or re-registered it meanwhile.
    auto found = registrations.find(s);
    if (found == registrations.end() || !found->second.held) continue;
    found->second.held = false;
    Deliver(found->second.window, found->second.message, s, MAKELPARAM(FD_READ, 0));
  }
  UpdateWatch();
}

void NoteReceive(SOCKET s, bool peek, int seen) {
  auto found = registrations.find(s);
  if (found == registrations.end()) return;
  Registration& r = found->second;
  r.peekSeen = peek ? (seen > 0 ? seen : 0) : -1;
  if (!peek && r.held) {
    r.held = false;
    UpdateWatch();
  }
}

void ForgetSocket(SOCKET s) {
  if (registrations.erase(s) > 0) UpdateWatch();
}

}  // namespace win32

int backend::AsyncSelect(SOCKET s, HWND window, UINT message, long events) {
  using namespace win32;
  auto found = registrations.find(s);
  const bool fresh = found == registrations.end();
  // A new registration replaces the old one; notifications already queued
  // for the socket keep their number and stay.
  const UINT systemMessage = fresh ? FreshMessage() : found->second.systemMessage;
  if (::WSAAsyncSelect(s, Router(), systemMessage, events) != 0) return SOCKET_ERROR;
  Registration& r = registrations[s];
  r.systemMessage = systemMessage;
  r.window = window;
  r.message = message;
  r.events = events;
  r.peekSeen = -1;
  r.held = false;
  UpdateWatch();
  return 0;
}

}  // namespace px
