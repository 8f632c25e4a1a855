#include "tests/support/ftp_script_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace ftptest {

Reply Reply::Raw(std::string bytes) {
  Reply reply(std::move(bytes));
  reply.then = Then::Close;
  return reply;
}

Reply Reply::Endless(std::string text) {
  Reply reply(std::move(text));
  reply.then = Then::Endless;
  return reply;
}

Reply Reply::Silence() {
  Reply reply("");
  reply.then = Then::Silence;
  return reply;
}

Reply Reply::Reset() {
  Reply reply("");
  reply.then = Then::Reset;
  return reply;
}

namespace {

// How long an intruding data connection waits for the client to close it
// before the server gives up on it and goes on.
constexpr int IntruderPatienceMs = 3000;

sockaddr_in LoopbackAddress(const std::string& address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 || (ntohl(sa.sin_addr.s_addr) >> 24) != 127) {
    throw std::runtime_error("not a loopback address: " + address);
  }
  return sa;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Closes with a reset instead of an orderly end.
void ResetFd(int& fd) {
  if (fd < 0) return;
  linger lg{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  CloseFd(fd);
}

}  // namespace

struct FtpScriptServer::State {
  std::map<std::string, Site> sites;
  std::uint16_t port = 0;
  int stopFd = -1;
  std::atomic<bool> stopping{false};

  mutable std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> transcript;  // address, line
  std::map<std::string, int> sessions;
  int liveSessions = 0;
  mutable std::condition_variable sessionEnded;
  int intrudersTurnedAway = 0;
  std::vector<std::thread> threads;
  std::vector<int> listeners;

  // Waits until `fd` is ready for `events` (or, with `alsoFd`, that one is
  // readable). Returns the fd that became ready, -1 on stop or time-out.
  int Wait(int fd, short events, int timeoutMs = -1, int alsoFd = -1) {
    pollfd fds[3] = {{fd, events, 0}, {stopFd, POLLIN, 0}, {alsoFd, POLLIN, 0}};
    const nfds_t count = alsoFd >= 0 ? 3 : 2;
    for (;;) {
      if (stopping) return -1;
      const int n = poll(fds, count, timeoutMs);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || stopping || fds[1].revents) return -1;
      if (fds[0].revents) return fd;
      if (count == 3 && fds[2].revents) return alsoFd;
      return -1;
    }
  }

  // Pauses; false when the server stops meanwhile.
  bool Pause(int ms) {
    pollfd stop{stopFd, POLLIN, 0};
    return poll(&stop, 1, ms) == 0 && !stopping;
  }

  bool SendAll(int fd, const char* data, std::size_t size, int watchFd = -1) {
    while (size > 0) {
      const int ready = Wait(fd, POLLOUT, -1, watchFd);
      if (ready != fd) return false;
      const ssize_t n = ::send(fd, data, std::min<std::size_t>(size, 1 << 16), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool SendAll(int fd, const std::string& text) { return SendAll(fd, text.data(), text.size()); }

  void Record(const std::string& address, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    transcript.emplace_back(address, line);
  }

  // False once the server stops: the thread is not started.
  bool StartThread(auto function) {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) return false;
    threads.emplace_back(std::move(function));
    return true;
  }

  void AcceptLoop(const std::string& address, int listener);
};

namespace {

// One control connection and its data connections.
class Session {
 public:
  Session(FtpScriptServer::State& server, const std::string& address, const Site& site, int control)
      : server_(server), address_(address), site_(site), control_(control) {}
  ~Session() {
    CloseFd(control_);
    CloseFd(passiveListener_);
  }

  void Run() {
    if (!Answer(site_.greeting)) return;
    std::string line;
    while (ReadLine(line)) {
      server_.Record(address_, line);
      if (!Handle(line)) return;
    }
  }

 private:
  // False when the session ends.
  bool ReadLine(std::string& line) {
    for (;;) {
      const std::size_t lf = pending_.find('\n');
      if (lf != std::string::npos) {
        line = pending_.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pending_.erase(0, lf + 1);
        return true;
      }
      if (server_.Wait(control_, POLLIN) != control_) return false;
      char buffer[4096];
      const ssize_t n = ::recv(control_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Sends a reply; false when the session ends with it.
  bool Answer(const Reply& reply) {
    switch (reply.then) {
      case Reply::Then::Answer: return server_.SendAll(control_, reply.text);
      case Reply::Then::Close: server_.SendAll(control_, reply.text); return false;
      case Reply::Then::Reset: ResetFd(control_); return false;
      case Reply::Then::Endless:
        while (server_.SendAll(control_, reply.text)) {
        }
        return false;
      case Reply::Then::Silence: {
        // Go on recording what arrives, never answer.
        std::string line;
        while (ReadLine(line)) server_.Record(address_, line);
        return false;
      }
    }
    return false;
  }

  const Reply* Scripted(const std::string& line, const std::string& word) const {
    auto found = site_.replies.find(line);
    if (found == site_.replies.end()) found = site_.replies.find(word);
    return found == site_.replies.end() ? nullptr : &found->second;
  }

  bool Handle(const std::string& line) {
    const std::string word = Upper(line.substr(0, line.find(' ')));
    const std::string argument = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    const Reply* scripted = Scripted(line, word);

    if (word == "PASV") return Passive(scripted);
    if (word == "PORT") {
      active_ = ParsePort(argument, activeTarget_);
      if (scripted) return Answer(*scripted);
      return Answer(active_ ? Reply("200 PORT command successful. Consider using PASV.\r\n")
                            : Reply("501 Illegal PORT command.\r\n"));
    }
    if (scripted) {
      const bool goOn = Answer(*scripted);
      return goOn && word != "QUIT";
    }
    if (word == "RETR") {
      const auto file = site_.files.find(argument);
      if (file == site_.files.end()) return Answer("550 Failed to open file.\r\n");
      return Retrieve(file->first, file->second);
    }
    if (word == "USER") return Answer("331 Please specify the password.\r\n");
    if (word == "PASS") return Answer("230 Login successful.\r\n");
    if (word == "TYPE") return Answer("200 Switching to Binary mode.\r\n");
    if (word == "QUIT") {
      server_.SendAll(control_, "221 Goodbye.\r\n");
      return false;
    }
    if (word == "ABOR") return Answer("226 ABOR successful.\r\n");
    if (word == "NOOP") return Answer("200 NOOP ok.\r\n");
    if (word == "CWD") return Answer("250 Directory successfully changed.\r\n");
    if (word == "PWD") return Answer("257 \"/\" is the current directory\r\n");
    return Answer("502 Command not implemented.\r\n");
  }

  bool Passive(const Reply* scripted) {
    CloseFd(passiveListener_);
    active_ = false;
    sockaddr_in sa = LoopbackAddress(address_, 0);
    passiveListener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (passiveListener_ < 0 || bind(passiveListener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        listen(passiveListener_, 4) != 0) {
      CloseFd(passiveListener_);
      return Answer("425 Cannot open passive connection.\r\n");
    }
    socklen_t length = sizeof sa;
    getsockname(passiveListener_, reinterpret_cast<sockaddr*>(&sa), &length);
    const unsigned port = ntohs(sa.sin_port);
    const std::string p1 = std::to_string(port >> 8), p2 = std::to_string(port & 0xFF);
    Reply reply = scripted ? *scripted : Reply("227 Entering Passive Mode (" + Commas(address_) + ",{p1},{p2}).\r\n");
    for (const auto& [mark, value] : {std::pair{std::string("{p1}"), p1}, std::pair{std::string("{p2}"), p2}}) {
      for (std::size_t at; (at = reply.text.find(mark)) != std::string::npos;) reply.text.replace(at, mark.size(), value);
    }
    return Answer(reply);
  }

  static std::string Commas(std::string address) {
    std::replace(address.begin(), address.end(), '.', ',');
    return address;
  }

  static bool ParsePort(const std::string& argument, sockaddr_in& target) {
    unsigned v[6];
    char tail = 0;
    if (std::sscanf(argument.c_str(), "%u,%u,%u,%u,%u,%u%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6) return false;
    for (unsigned x : v) {
      if (x > 255) return false;
    }
    target = sockaddr_in{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl((v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3]);
    target.sin_port = htons(static_cast<std::uint16_t>(v[4] * 256 + v[5]));
    return true;
  }

  // A non-blocking connect that the server's stop can end. `connectError` gets
  // the connection's error when the connect fails after its start.
  int ConnectFrom(const std::string& from, const sockaddr_in& target, int* connectError = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in local = LoopbackAddress(from, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      CloseFd(fd);
      return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 && errno != EINPROGRESS) {
      CloseFd(fd);
      return -1;
    }
    if (server_.Wait(fd, POLLOUT) != fd) {
      CloseFd(fd);
      return -1;
    }
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) CloseFd(fd);
    if (connectError) *connectError = error;
    return fd;
  }

  // Another host's connection to the client's data port: it sends its bytes
  // and waits for the client to close it.
  void Intrude(const ServedFile& file) {
    int error = 0;
    int fd = ConnectFrom(file.intruderFrom, activeTarget_, &error);
    if (fd < 0) {
      // A client quick to accept and reset the connection does so before
      // this thread has seen the connect complete.
      if (error == ECONNRESET) {
        std::lock_guard<std::mutex> lock(server_.mutex);
        ++server_.intrudersTurnedAway;
      }
      return;
    }
    server_.SendAll(fd, file.intruderBytes);
    for (;;) {
      if (server_.Wait(fd, POLLIN, IntruderPatienceMs) != fd) break;
      char buffer[256];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        std::lock_guard<std::mutex> lock(server_.mutex);
        ++server_.intrudersTurnedAway;
        break;
      }
    }
    CloseFd(fd);
  }

  int OpenDataConnection(const ServedFile& file) {
    if (active_) {
      if (!file.intruderFrom.empty()) Intrude(file);
      return ConnectFrom(address_, activeTarget_);
    }
    // A client that closes or sends a command instead of connecting ends
    // the wait.
    if (passiveListener_ < 0 || server_.Wait(passiveListener_, POLLIN, -1, control_) != passiveListener_) return -1;
    const int fd = ::accept4(passiveListener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    CloseFd(passiveListener_);
    return fd;
  }

  bool Retrieve(const std::string& name, const ServedFile& file) {
    std::string start = file.startReply;
    if (start.empty()) {
      start = "150 Opening BINARY mode data connection for " + name;
      start += file.announceSize ? " (" + std::to_string(file.content.size()) + " bytes).\r\n" : ".\r\n";
    }
    // Passive: the client has connected before RETR, so the connection is
    // taken first. Active: the 150 goes first, so that the client is
    // already waiting to accept when an intruder comes.
    if (active_ && !server_.SendAll(control_, start)) return false;
    int data = OpenDataConnection(file);
    if (data < 0) {
      if (server_.stopping) return false;
      return Answer("425 Failed to establish connection.\r\n");
    }
    if (!active_ && !server_.SendAll(control_, start)) {
      CloseFd(data);
      return false;
    }

    // While the data flows a command from the client (ABOR, or anything
    // after the client has given up) ends the transfer.
    const std::size_t total = std::min(file.content.size(), file.sendLimit);
    const std::size_t piece = file.pieceSize ? file.pieceSize : std::max<std::size_t>(total, 1);
    for (std::size_t sent = 0; sent < total;) {
      if (sent > 0 && file.pauseMs > 0 && !server_.Pause(file.pauseMs)) {
        CloseFd(data);
        return false;
      }
      const std::size_t count = std::min(piece, total - sent);
      if (!server_.SendAll(data, file.content.data() + sent, count, control_)) {
        ResetFd(data);
        if (server_.stopping) return false;
        return Answer("426 Connection closed; transfer aborted.\r\n");
      }
      sent += count;
    }

    switch (file.ending) {
      case ServedFile::Ending::Close: CloseFd(data); break;
      case ServedFile::Ending::Reset: ResetFd(data); break;
      case ServedFile::Ending::Stall: {
        const bool command = server_.Wait(control_, POLLIN) == control_;
        CloseFd(data);
        return command;
      }
    }
    return Answer(file.finalReply);
  }

  FtpScriptServer::State& server_;
  const std::string address_;
  const Site& site_;
  int control_;
  std::string pending_;
  int passiveListener_ = -1;
  bool active_ = false;
  sockaddr_in activeTarget_{};
};

}  // namespace

void FtpScriptServer::State::AcceptLoop(const std::string& address, int listener) {
  const Site& site = sites.at(address);
  for (;;) {
    if (Wait(listener, POLLIN) != listener) return;
    const int control = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (control < 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++sessions[address];
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++liveSessions;
    }
    const bool started = StartThread([this, address, &site, control] {
      Session(*this, address, site, control).Run();
      std::lock_guard<std::mutex> lock(mutex);
      --liveSessions;
      sessionEnded.notify_all();
    });
    if (!started) {
      ::close(control);
      std::lock_guard<std::mutex> lock(mutex);
      --liveSessions;
      return;
    }
  }
}

FtpScriptServer::FtpScriptServer(std::map<std::string, Site> sites, std::uint16_t port) : state_(std::make_unique<State>()) {
  if (sites.empty()) throw std::runtime_error("FtpScriptServer needs at least one address");
  state_->sites = std::move(sites);
  state_->stopFd = eventfd(0, EFD_CLOEXEC);
  if (state_->stopFd < 0) throw std::runtime_error("eventfd failed");

  // With port 0 the first address picks a free port and the others must get
  // the same; when one of them has it taken already, try another.
  for (int attempt = 0; attempt < 50 && state_->listeners.empty(); ++attempt) {
    std::uint16_t chosen = port;
    std::vector<int> listeners;
    bool ok = true;
    for (const auto& [address, site] : state_->sites) {
      sockaddr_in sa = LoopbackAddress(address, chosen);
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      const int on = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0) {
        CloseFd(fd);
        ok = false;
        break;
      }
      if (chosen == 0) {
        socklen_t length = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
        chosen = ntohs(sa.sin_port);
      }
      listeners.push_back(fd);
    }
    if (ok) {
      state_->listeners = listeners;
      state_->port = chosen;
    } else {
      for (int& fd : listeners) CloseFd(fd);
      if (port != 0) break;
    }
  }
  if (state_->listeners.empty()) {
    CloseFd(state_->stopFd);
    throw std::runtime_error("FtpScriptServer cannot listen on port " + std::to_string(port));
  }

  std::size_t i = 0;
  for (const auto& entry : state_->sites) {
    const std::string address = entry.first;
    const int listener = state_->listeners[i++];
    state_->StartThread([this, address, listener] { state_->AcceptLoop(address, listener); });
  }
}

FtpScriptServer::~FtpScriptServer() {
  state_->stopping = true;
  const std::uint64_t one = 1;
  if (write(state_->stopFd, &one, sizeof one) < 0) {
    // The flag alone still ends every wait at its next poll.
  }
  // Threads may start sessions until the accept loops have ended; take the
  // list only once no more can be added.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      threads.swap(state_->threads);
    }
    if (threads.empty()) break;
    for (auto& thread : threads) thread.join();
  }
  for (int& fd : state_->listeners) CloseFd(fd);
  CloseFd(state_->stopFd);
}

std::uint16_t FtpScriptServer::Port() const { return state_->port; }

std::vector<std::string> FtpScriptServer::Transcript() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<std::string> lines;
  for (const auto& [address, line] : state_->transcript) lines.push_back(line);
  return lines;
}

std::vector<std::string> FtpScriptServer::Transcript(const std::string& address) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<std::string> lines;
  for (const auto& [from, line] : state_->transcript) {
    if (from == address) lines.push_back(line);
  }
  return lines;
}

int FtpScriptServer::Sessions(const std::string& address) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const auto found = state_->sessions.find(address);
  return found == state_->sessions.end() ? 0 : found->second;
}

void FtpScriptServer::WaitUntilIdle() const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->sessionEnded.wait(lock, [this] { return state_->liveSessions == 0; });
}

int FtpScriptServer::IntrudersTurnedAway() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->intrudersTurnedAway;
}

}  // namespace ftptest
