// The channel by which a second run of the user asks the run in progress
// to bring its window to the front: a Unix socket, "ftpPX.front" in the
// user's private folder, which the first run listens on while its loop
// runs and while something (the window view) answers the request.
//
// Only the user reaches it: the folder is the user's own with mode 0700,
// and each side checks that the other runs as our user (SO_PEERCRED), so
// a root process that could enter the folder is not served either. The
// socket is named through the open folder (/proc/self/fd/N/...): no path
// length limit of a socket address, and no second look-up of the folder's
// path. A request is one line, "front" followed by the second run's
// start-up notification id when it has one; the answer is "shown" or
// "hidden". The first run reads without blocking its loop: a peer that
// sends anything else, more than a line, or nothing for a while is
// dropped, and only a few peers are served at once. The second run's
// connect never waits (a full backlog refuses it) and its wait for the
// answer is bounded.
#include "platform/posix/internal.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <glib-unix.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/program.h"

namespace px {

namespace {

constexpr char kChannelName[] = "ftpPX.front";
constexpr char kRequest[] = "front";
// A request line: "front", a space and a start-up id (a launcher's are
// well under 100 characters), and its line feed.
constexpr std::size_t kMaxRequest = 256;
// Peers served at once, and how long one may take to send its line.
constexpr std::size_t kMaxPeers = 4;
constexpr guint kPeerBoundMs = 2000;
// How long the second run waits for the answer.
constexpr int kAnswerBoundMs = 2000;

// The socket's address in the open folder `folder`.
bool ChannelAddress(int folder, sockaddr_un& address, socklen_t& length) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + kChannelName;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// The process at the other end of a connected Unix socket runs as our user.
bool PeerIsOurUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer && peer.uid == geteuid();
}

// A start-up notification id as launchers make them: printable, no spaces.
bool IsStartupId(const std::string& id) {
  return !id.empty() && id.size() < kMaxRequest - sizeof kRequest - 1 &&
         std::all_of(id.begin(), id.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// ---- the run in progress: the listener and its peers

struct Peer {
  int fd = -1;
  std::string got;
  GSource* readable = nullptr;
  GSource* bound = nullptr;
};

int listener = -1;
GSource* listening = nullptr;
std::vector<std::unique_ptr<Peer>> peers;

void DestroySource(GSource*& source) {
  if (!source) return;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

void Drop(Peer* peer) {
  DestroySource(peer->readable);
  DestroySource(peer->bound);
  close(peer->fd);
  peers.erase(std::find_if(peers.begin(), peers.end(), [peer](const auto& p) { return p.get() == peer; }));
}

// The request line without its line feed: answered, or the peer dropped.
void Answer(Peer* peer, const std::string& line) {
  std::string startupId;
  bool valid = line == kRequest;
  if (!valid && line.rfind(std::string(kRequest) + " ", 0) == 0) {
    startupId = line.substr(sizeof kRequest);
    valid = IsStartupId(startupId);
  }
  if (valid) {
    // Its bound goes first: should bringing the window forward dispatch
    // anything, the peer stays until it is answered.
    DestroySource(peer->bound);
    const bool shown = Application().OnBringToFront && Application().OnBringToFront(startupId);
    const std::string answer = shown ? "shown\n" : "hidden\n";
    // A peer that cannot take a few bytes gets nothing.
    [[maybe_unused]] const ssize_t sent = ::send(peer->fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  Drop(peer);
}

gboolean PeerReadable(gint, GIOCondition, gpointer data) {
  auto* peer = static_cast<Peer*>(data);
  char buffer[kMaxRequest + 1];
  const ssize_t n = ::recv(peer->fd, buffer, kMaxRequest + 1 - peer->got.size(), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (n <= 0) {
    Drop(peer);
    return G_SOURCE_REMOVE;
  }
  peer->got.append(buffer, static_cast<std::size_t>(n));
  if (const std::size_t end = peer->got.find('\n'); end != std::string::npos) {
    // One line, and nothing after it.
    if (end + 1 == peer->got.size()) {
      Answer(peer, peer->got.substr(0, end));
    } else {
      Drop(peer);
    }
    return G_SOURCE_REMOVE;
  }
  if (peer->got.size() > kMaxRequest) {
    Drop(peer);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

gboolean PeerTooSlow(gpointer data) {
  Drop(static_cast<Peer*>(data));
  return G_SOURCE_REMOVE;
}

// A few connections per dispatch: a flood of them does not hold the loop,
// what waits is taken at the next dispatch.
gboolean Incoming(gint, GIOCondition, gpointer) {
  for (std::size_t taken = 0; taken < 4 * kMaxPeers; ++taken) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    if (!PeerIsOurUser(fd) || peers.size() >= kMaxPeers) {
      close(fd);
      continue;
    }
    auto peer = std::make_unique<Peer>();
    peer->fd = fd;
    peer->readable = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(peer->readable, G_SOURCE_FUNC(&PeerReadable), peer.get(), nullptr);
    g_source_attach(peer->readable, posix::Context());
    peer->bound = g_timeout_source_new(kPeerBoundMs);
    g_source_set_callback(peer->bound, &PeerTooSlow, peer.get(), nullptr);
    g_source_attach(peer->bound, posix::Context());
    peers.push_back(std::move(peer));
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

namespace posix {

void ListenForFront() {
  const int folder = RunLockFolder();
  if (listener >= 0 || folder < 0 || !Application().OnBringToFront) return;
  sockaddr_un address{};
  socklen_t length = 0;
  if (!ChannelAddress(folder, address, length)) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // A name left by a run that did not end its loop (killed): this run
  // holds the lock, so no run listens there any more.
  unlinkat(folder, kChannelName, 0);
  if (::bind(fd, reinterpret_cast<const ::sockaddr*>(&address), length) != 0 || ::listen(fd, static_cast<int>(kMaxPeers)) != 0) {
    close(fd);
    return;
  }
  listener = fd;
  listening = g_unix_fd_source_new(fd, G_IO_IN);
  g_source_set_callback(listening, G_SOURCE_FUNC(&Incoming), nullptr, nullptr);
  g_source_attach(listening, Context());
}

void StopListeningForFront() {
  if (listener < 0) return;
  while (!peers.empty()) Drop(peers.back().get());
  DestroySource(listening);
  close(listener);
  listener = -1;
  // The folder it was named in: the lock's, held until the process ends.
  unlinkat(RunLockFolder(), kChannelName, 0);
}

}  // namespace posix

// ---- the second run

bool BringRunToFront() {
  const int folder = posix::OpenPrivateFolder();
  if (folder < 0) return false;
  sockaddr_un address{};
  socklen_t length = 0;
  const int fd = ChannelAddress(folder, address, length) ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0) : -1;
  bool shown = false;
  // Non-blocking: a listener whose backlog is full refuses at once; a
  // name without a listener (a run that was killed) too.
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const ::sockaddr*>(&address), length) == 0 && PeerIsOurUser(fd)) {
    std::string request = kRequest;
    const char* startupId = std::getenv("DESKTOP_STARTUP_ID");
    if (startupId && IsStartupId(startupId)) request += std::string(" ") + startupId;
    request += '\n';
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      std::string answer;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerBoundMs);
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd wait{fd, POLLIN, 0};
        const int ready = left > 0 ? ::poll(&wait, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[16];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
        if (answer.find('\n') != std::string::npos || answer.size() > sizeof buffer) break;
      }
      shown = answer == "shown\n";
    }
  }
  if (fd >= 0) close(fd);
  close(folder);
  return shown;
}

}  // namespace px
