// WSAAsyncSelect: each registered socket is watched by a GLib source of its
// own, and its events are posted to the registered window with the
// re-enabling rules of Windows Sockets. A condition is watched only while
// its event may be posted: poll() conditions are level-triggered, so a
// condition left watched without being acted on would make the loop spin.
//
// The watch is a GPollFD of the source's own; changing what it watches is a
// store into that record, which GLib reads again before every poll(). GLib's
// calls for this (g_source_modify_unix_fd and the like) each write to the
// loop's wake-up descriptor, so that a loop sleeping in another thread
// notices, and the loop's next poll() then reads it back: system calls for
// nothing, which were paid on every block of a download, since only the
// loop's own thread ever changes a watch. The record leaves the loop only
// while nothing is watched (a record without events would still report
// POLLHUP and POLLERR).
#include "platform/posix/internal.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <memory>
#include <unordered_map>

namespace px {

namespace posix {
namespace {

enum class Phase { Idle, Connecting, Connected, Listening };

struct Registration;

struct SocketSource {
  GSource base;
  Registration* registration;
  GPollFD poll;
  bool polled;  // the GPollFD is in the loop
};

struct Registration {
  int fd = -1;
  std::uint64_t serial = 0;
  HWND window = nullptr;
  UINT message = 0;
  long events = 0;
  Phase phase = Phase::Idle;
  // Armed: the event may be posted when its condition holds.
  bool readArmed = true;
  bool acceptArmed = true;
  bool writeArmed = true;
  bool closePosted = false;
  // The peer's end of the stream (or a reset) has been seen.
  bool peerClosed = false;
  int closeError = 0;
  // The receive low-water mark in force (1 is the system's default).
  int lowWater = 1;
  GSource* source = nullptr;
  // What the source's GPollFD watches now; 0 when nothing.
  unsigned watched = 0;
};

std::unordered_map<int, std::unique_ptr<Registration>> registrations;
std::uint64_t lastSerial = 0;

Registration* Find(int fd) {
  auto found = registrations.find(fd);
  return found == registrations.end() ? nullptr : found->second.get();
}

int BytesWaiting(int fd) {
  int waiting = 0;
  return ioctl(fd, FIONREAD, &waiting) == 0 ? waiting : 0;
}

int PendingSocketError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

void Post(const Registration& r, long event, int error) {
  if (!(r.events & event) || !IsWindow(r.window)) return;
  QueuedMessage m;
  m.window = r.window;
  m.message = r.message;
  m.wParam = static_cast<WPARAM>(r.fd);
  m.lParam = MAKELPARAM(static_cast<WORD>(event), static_cast<WORD>(error));
  m.socketSerial = r.serial;
  EnqueueMessage(m);
}

unsigned Wanted(const Registration& r) {
  unsigned want = 0;
  switch (r.phase) {
    case Phase::Idle:
      // An unconnected socket reports POLLHUP: never watch it.
      break;
    case Phase::Connecting:
      want = POLLOUT;
      break;
    case Phase::Listening:
      if ((r.events & FD_ACCEPT) && r.acceptArmed) want = POLLIN;
      break;
    case Phase::Connected:
      // After the end of the stream POLLIN stays set for good; the data left
      // behind is looked up with FIONREAD instead.
      if (r.peerClosed) break;
      if ((r.events & FD_READ) && r.readArmed) want |= POLLIN;
      if ((r.events & FD_CLOSE) && !r.closePosted) want |= POLLRDHUP;
      if ((r.events & FD_WRITE) && r.writeArmed) want |= POLLOUT;
      break;
  }
  return r.events == 0 ? 0 : want;
}

GPollFD& PollOf(GSource* source) { return reinterpret_cast<SocketSource*>(source)->poll; }

gboolean Check(GSource* source) { return PollOf(source).revents != 0; }
gboolean Dispatch(GSource* source, GSourceFunc, gpointer);
GSourceFuncs socketFuncs = {nullptr, Check, Dispatch, nullptr, nullptr, nullptr};

void UpdateWatch(Registration& r) {
  const unsigned want = Wanted(r);
  if (want == r.watched) return;
  if (!r.source) {
    r.source = g_source_new(&socketFuncs, sizeof(SocketSource));
    auto* socketSource = reinterpret_cast<SocketSource*>(r.source);
    socketSource->registration = &r;
    socketSource->poll = GPollFD{r.fd, 0, 0};
    socketSource->polled = false;
    // Dispatch only posts messages and never runs a handler, so it cannot
    // recurse. A source that may not recurse is blocked while it
    // dispatches, which takes its GPollFD out of the loop and puts it back:
    // two more wake-ups per dispatch.
    g_source_set_can_recurse(r.source, TRUE);
    g_source_set_name(r.source, "ftpPX socket");
    g_source_attach(r.source, Context());
  }
  auto* socketSource = reinterpret_cast<SocketSource*>(r.source);
  GPollFD& poll = socketSource->poll;
  poll.events = static_cast<gushort>(want);
  // What an earlier poll() saw is no longer asked for.
  poll.revents = 0;
  if (want != 0 && !socketSource->polled) g_source_add_poll(r.source, &poll);
  if (want == 0 && socketSource->polled) g_source_remove_poll(r.source, &poll);
  socketSource->polled = want != 0;
  r.watched = want;
}

void SetLowWater(Registration& r, int bytes) {
  if (r.lowWater == bytes) return;
  if (::setsockopt(r.fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0) r.lowWater = bytes;
}

void FinishConnect(Registration& r, int wsaError) {
  r.phase = wsaError == 0 ? Phase::Connected : Phase::Idle;
  if (wsaError != 0) {
    // Windows lets a socket whose connect failed try again. Linux keeps it
    // half in the failed attempt (the next connect would answer
    // ECONNABORTED); disconnecting it makes it fresh.
    ::sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    ::connect(r.fd, &unspecified, sizeof unspecified);
  }
  Post(r, FD_CONNECT, wsaError);
}

void OnConnected(Registration& r, unsigned revents) {
  if (!r.peerClosed && (revents & (POLLRDHUP | POLLHUP | POLLERR))) {
    r.peerClosed = true;
    r.closeError = (revents & (POLLERR | POLLHUP)) ? WsaErrorFromErrno(PendingSocketError(r.fd)) : 0;
  }
  if (r.readArmed && (r.events & FD_READ)) {
    const bool data = r.peerClosed ? BytesWaiting(r.fd) > 0 : (revents & POLLIN) != 0;
    if (data) {
      r.readArmed = false;
      Post(r, FD_READ, 0);
    }
  }
  if (!r.peerClosed && r.writeArmed && (r.events & FD_WRITE) && (revents & POLLOUT)) {
    r.writeArmed = false;
    Post(r, FD_WRITE, 0);
  }
  if (r.peerClosed && !r.closePosted && (r.events & FD_CLOSE)) {
    r.closePosted = true;
    Post(r, FD_CLOSE, r.closeError);
  }
}

gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
  Registration& r = *reinterpret_cast<SocketSource*>(source)->registration;
  // A handler may have changed the watch since the poll.
  const unsigned revents = r.watched == 0 ? 0 : PollOf(source).revents & (r.watched | POLLERR | POLLHUP);
  PollOf(source).revents = 0;
  if (revents == 0) return G_SOURCE_CONTINUE;
  switch (r.phase) {
    case Phase::Connecting:
      FinishConnect(r, WsaErrorFromErrno(PendingSocketError(r.fd)));
      if (r.phase == Phase::Connected && r.writeArmed) {
        r.writeArmed = false;
        Post(r, FD_WRITE, 0);
      }
      break;
    case Phase::Listening:
      if (r.acceptArmed) {
        r.acceptArmed = false;
        Post(r, FD_ACCEPT, 0);
      }
      break;
    case Phase::Connected:
      OnConnected(r, revents);
      break;
    case Phase::Idle:
      break;
  }
  UpdateWatch(r);
  return G_SOURCE_CONTINUE;
}

Phase DetectPhase(int fd) {
  int listening = 0;
  socklen_t length = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) return Phase::Listening;
  ::sockaddr_in peer{};
  socklen_t peerLength = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<::sockaddr*>(&peer), &peerLength) == 0) return Phase::Connected;
  return Phase::Idle;
}

void Destroy(Registration& r) {
  if (!r.source) return;
  g_source_destroy(r.source);
  g_source_unref(r.source);
  r.source = nullptr;
  r.watched = 0;
}

}  // namespace

bool IsRegistered(int fd) { return Find(fd) != nullptr; }

void NoteReceive(int fd, bool peek, int seen, int requested) {
  Registration* r = Find(fd);
  if (!r) return;
  r->readArmed = true;
  if (r->phase != Phase::Connected) {
    UpdateWatch(*r);
    return;
  }
  if (peek) {
    // Departure from Windows, which posts FD_READ again at once after a
    // peek when data remains: a caller that peeks and waits for more would
    // then wake thousands of times a second. Instead the low-water mark is
    // raised above what the peek saw, so poll() reports the socket readable
    // (and FD_READ comes) only once more data has arrived. It counts from
    // what the caller saw, not from what waits now: bytes that arrived since
    // the peek must still wake the caller. (After the end of the stream no
    // more can arrive, and nothing is posted.)
    if (!r->peerClosed) SetLowWater(*r, seen > 0 ? seen + 1 : 1);
  } else {
    if (!r->peerClosed) SetLowWater(*r, 1);
    // What remains after a receive is announced at once, without a round
    // through poll() and a change of the watch (which costs the loop a
    // wake-up each time): this is the path of every block of a download. A
    // receive that filled its buffer has probably left more, and asking
    // would cost a system call per block; the rare FD_READ that finds
    // nothing is answered by 10035, as on Windows. A shorter receive took
    // what there was: the watch announces what comes next. After the end of
    // the stream no poll() announces what is left, so it is counted.
    bool remains = false;
    if (r->events & FD_READ) {
      if (r->peerClosed) {
        remains = BytesWaiting(fd) > 0;
      } else {
        remains = seen > 0 && seen == requested;
      }
    }
    if (remains) {
      r->readArmed = false;
      if (!IsQueued(r->serial, FD_READ)) Post(*r, FD_READ, 0);
    }
  }
  UpdateWatch(*r);
}

namespace {

// Applies a change to the socket's registration, if it has one, and then
// to what its watch asks poll() for.
template <class Change>
void ChangeRegistration(int fd, Change change) {
  if (Registration* r = Find(fd)) {
    change(*r);
    UpdateWatch(*r);
  }
}

}  // namespace

void NoteAccept(int fd) {
  ChangeRegistration(fd, [](Registration& r) { r.acceptArmed = true; });
}

void NoteListen(int fd) {
  ChangeRegistration(fd, [](Registration& r) { r.phase = Phase::Listening; });
}

void NoteSendBlocked(int fd) {
  ChangeRegistration(fd, [](Registration& r) { r.writeArmed = true; });
}

void NoteConnectStarted(int fd) {
  ChangeRegistration(fd, [](Registration& r) { r.phase = Phase::Connecting; });
}

void PostConnectResult(int fd, int wsaError) {
  ChangeRegistration(fd, [wsaError](Registration& r) { FinishConnect(r, wsaError); });
}

int StoredReceiveError(int fd) {
  Registration* r = Find(fd);
  return r ? r->closeError : 0;
}

void ForgetSocket(int fd) {
  auto found = registrations.find(fd);
  if (found == registrations.end()) return;
  Destroy(*found->second);
  DropSocketMessages(found->second->serial);
  registrations.erase(found);
}

}  // namespace posix

int backend::AsyncSelect(SOCKET s, HWND window, UINT message, long events) {
  using namespace posix;
  if (s > static_cast<SOCKET>(INT32_MAX)) return Fail(WSAENOTSOCK);
  const int fd = static_cast<int>(s);
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return FailFromErrno(errno);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return FailFromErrno(errno);

  auto& slot = registrations[fd];
  if (!slot) {
    slot = std::make_unique<Registration>();
    slot->fd = fd;
    slot->serial = ++lastSerial;
    slot->phase = DetectPhase(fd);
  }
  Registration& r = *slot;
  // A new registration replaces the old one and starts with every event
  // enabled again; messages already queued stay.
  r.window = window;
  r.message = message;
  r.events = events;
  r.readArmed = r.acceptArmed = r.writeArmed = true;
  r.closePosted = r.peerClosed = false;
  r.closeError = 0;
  UpdateWatch(r);
  return 0;
}

}  // namespace px
