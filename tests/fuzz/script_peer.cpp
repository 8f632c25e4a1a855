/*
 * Implements the loopback peer on one listening socket kept in file scope. Listen opens that
 * socket once, and Serve, run on its own thread for each fuzz input, accepts a single client from
 * it. Serve writes the whole script, shuts its write side and drains the client. Listen must
 * therefore run before any Serve.
 */
#include "tests/fuzz/script_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace fuzzpeer {

namespace {
int listener = -1;
}  // namespace

std::uint16_t Listen() {
  listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left 0, so bind takes a free one and getsockname reads back which one it was.
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::abort();
  }
  return ntohs(address.sin_port);
}

void Serve(const std::string& script) {
  pollfd waiting{listener, POLLIN, 0};
  if (::poll(&waiting, 1, 10000) != 1) return;  // the client never came
  const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return;
  std::size_t sent = 0;
  while (sent < script.size()) {
    const ssize_t n = ::send(peer, script.data() + sent, script.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(peer, SHUT_WR);
  // Once the write side is shut, the client reads end of stream after the script. Its own commands
  // are still read and thrown away here until it closes, fails, or stays silent for 10 s.
  char sink[4096];
  for (;;) {
    pollfd readable{peer, POLLIN, 0};
    if (::poll(&readable, 1, 10000) != 1 || ::recv(peer, sink, sizeof sink, 0) <= 0) break;
  }
  ::close(peer);
}

}  // namespace fuzzpeer
