/*
 * A scripted FTP server for tests, on loopback addresses only. Each site address gets its own
 * listener, and all of them share one port. Each accepted control connection runs in its own
 * Session thread, which reads command lines, records them, and answers from the site's scripted
 * replies or from built-in defaults; files go over passive or active data connections with
 * scripted cuts, pauses, endings and intruding connections. State holds what every thread shares
 * under one mutex: the transcript, per-address counters and the thread list. The destructor raises
 * the stop signal, which every wait also polls, and then joins the threads, so the count queries
 * read settled values.
 */
#include "tests/support/ftp_script_server.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "tests/support/peer_socket.h"

namespace ftptest {

namespace ps = peersocket;
using ps::Socket;

// The bytes go out as given, and then the session ends, because Answer returns false for
// Then::Close.
Reply Reply::Raw(std::string bytes) {
  Reply reply(std::move(bytes));
  reply.then = Then::Close;
  return reply;
}

// Answer resends the same text until a send fails, which happens when the client closes or the
// server stops.
Reply Reply::Endless(std::string text) {
  Reply reply(std::move(text));
  reply.then = Then::Endless;
  return reply;
}

// Answer then keeps reading and recording lines but never replies, until the client closes or the
// server stops.
Reply Reply::Silence() {
  Reply reply("");
  reply.then = Then::Silence;
  return reply;
}

// Nothing is sent: Answer closes the control connection with a reset.
Reply Reply::Reset() {
  Reply reply("");
  reply.then = Then::Reset;
  return reply;
}

namespace {

// How long an intruding data connection waits for the client to close it
// before the server gives up on it and goes on.
constexpr int IntruderPatienceMs = 3000;

// The address in host byte order.
std::uint32_t LoopbackAddress(const std::string& address) {
  std::uint32_t host = 0;
  if (!ps::ParseAddress(address, host) || (host >> 24) != 127) {
    throw std::runtime_error("not a loopback address: " + address);
  }
  return host;
}

// An address and port to connect to (PORT's argument).
struct Target {
  std::uint32_t host = 0;
  std::uint16_t port = 0;
};

// Only ASCII a-z change, so "retr" and "RETR" take the same branch in Handle.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

void CloseFd(Socket& fd) { ps::Close(fd); }

// Closes with a reset instead of an orderly end.
void ResetFd(Socket& fd) { ps::ResetClose(fd); }

}  // namespace

// Shared by the accept loops and the sessions. The mutex guards the transcript, the counters,
// liveSessions and the thread list.
struct FtpScriptServer::State {
  std::map<std::string, Site> sites;
  std::uint16_t port = 0;
  ps::StopSignal stop;
  std::atomic<bool> stopping{false};

  mutable std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> transcript;  // address, line
  std::map<std::string, int> sessions;
  std::map<std::string, int> resets;  // control connections the client reset
  int liveSessions = 0;
  mutable std::condition_variable sessionEnded;
  int intrudersTurnedAway = 0;
  std::map<std::string, int> retrievals;  // by address and file name
  std::vector<std::thread> threads;
  std::vector<Socket> listeners;

  // Waits until `fd` is ready for `events` (or, with `alsoFd`, that one is
  // readable). Returns the fd that became ready, kNone on stop or time-out.
  Socket Wait(Socket fd, short events, int timeoutMs = -1, Socket alsoFd = ps::kNone) {
    // The stop handle is always watched, so a raised stop ends every wait. The stopping flag is
    // checked both before and after the poll.
    ps::Watch watches[3] = {{fd, events}, {stop.Handle(), ps::kReadable}, {alsoFd, ps::kReadable}};
    const std::size_t count = alsoFd != ps::kNone ? 3 : 2;
    if (stopping) return ps::kNone;
    const int n = ps::Poll(watches, count, timeoutMs);
    // n <= 0 covers both a time-out and a failed poll. A raised stop wins even when fd became
    // ready as well.
    if (n <= 0 || stopping || watches[1].ready) return ps::kNone;
    if (watches[0].ready) return fd;
    if (count == 3 && watches[2].ready) return alsoFd;
    return ps::kNone;
  }

  // Pauses; false when the server stops meanwhile.
  bool Pause(int ms) {
    // Poll returns 0 only on time-out. Any readiness of the stop handle means the server is
    // stopping.
    ps::Watch watch{stop.Handle(), ps::kReadable};
    return ps::Poll(&watch, 1, ms) == 0 && !stopping;
  }

  // Sends in chunks of at most 1 << 16 bytes, waiting for writability before each one; 100000
  // bytes go as 65536 and then 34464. When watchFd turns readable first (a command on the control
  // connection), the send gives up and returns false.
  bool SendAll(Socket fd, const char* data, std::size_t size, Socket watchFd = ps::kNone) {
    while (size > 0) {
      const Socket ready = Wait(fd, ps::kWritable, -1, watchFd);
      if (ready != fd) return false;
      const long n = ps::Send(fd, data, std::min<std::size_t>(size, 1 << 16));
      if (n < 0) {
        if (ps::LastError() == ps::Error::WouldBlock) continue;
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool SendAll(Socket fd, const std::string& text) { return SendAll(fd, text.data(), text.size()); }

  // The transcript keeps lines from every address in arrival order.
  void Record(const std::string& address, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    transcript.emplace_back(address, line);
  }

  // False once the server stops: the thread is not started.
  bool StartThread(auto function) {
    // Both the stopping check and the append happen under the mutex, so once the destructor has
    // swapped the list out, no thread can be added behind it.
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) return false;
    threads.emplace_back(std::move(function));
    return true;
  }

  void AcceptLoop(const std::string& address, Socket listener);
};

namespace {

// One control connection and its data connections.
class Session {
 public:
  Session(FtpScriptServer::State& server, const std::string& address, const Site& site, Socket control)
      : server_(server), address_(address), site_(site), control_(control) {}
  ~Session() {
    CloseFd(control_);
    CloseFd(passiveListener_);
  }

  void Run() {
    // A greeting scripted as Close, Reset, Endless or Silence ends the session before any command
    // is read.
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
      // Lines split at LF and lose one trailing CR. A partial line stays in pending_ across calls,
      // and pipelined commands come out one per call without another receive.
      const std::size_t lf = pending_.find('\n');
      if (lf != std::string::npos) {
        line = pending_.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pending_.erase(0, lf + 1);
        return true;
      }
      if (server_.Wait(control_, ps::kReadable) != control_) return false;
      char buffer[4096];
      const long n = ps::Receive(control_, buffer, sizeof buffer);
      // A reset from the client is counted per address for Resets(), and the session then ends
      // like on an orderly close.
      if (n < 0 && ps::LastError() == ps::Error::Reset) {
        std::lock_guard<std::mutex> lock(server_.mutex);
        ++server_.resets[address_];
      }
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

  // A script keyed by the whole line beats one keyed by the command word. So "RETR a.exe" can
  // differ from other RETRs; the line key is matched case-sensitively, the word key in upper case.
  const Reply* Scripted(const std::string& line, const std::string& word) const {
    auto found = site_.replies.find(line);
    if (found == site_.replies.end()) found = site_.replies.find(word);
    return found == site_.replies.end() ? nullptr : &found->second;
  }

  bool Handle(const std::string& line) {
    // The word is the text up to the first space, upper-cased, and the argument is the rest. A
    // bare "PASV" gets an empty argument.
    const std::string word = Upper(line.substr(0, line.find(' ')));
    const std::string argument = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    const Reply* scripted = Scripted(line, word);

    // PASV always opens a fresh listener. A scripted reply only replaces the text, with the port
    // placeholders filled in.
    if (word == "PASV") return Passive(scripted);
    // EPSV only when a case scripts it ("229 ... (|||{port}|)"); unscripted
    // it is a command this server does not know.
    if (word == "EPSV" && scripted && scripted->then == Reply::Then::Answer) return Passive(scripted);
    if (word == "PORT") {
      // PORT is parsed even when scripted, so a later RETR connects to the given target whatever
      // the reply said.
      active_ = ParsePort(argument, activeTarget_);
      if (scripted) return Answer(*scripted);
      return Answer(active_ ? Reply("200 PORT command successful. Consider using PASV.\r\n")
                            : Reply("501 Illegal PORT command.\r\n"));
    }
    if (scripted) {
      const bool goOn = Answer(*scripted);
      // A scripted QUIT still ends the session after its reply.
      return goOn && word != "QUIT";
    }
    if (word == "REST") {
      // Non-numeric text gives 0. The position holds only for the next RETR, which resets it.
      restart_ = std::strtoull(argument.c_str(), nullptr, 10);
      return Answer("350 Restart position accepted (" + std::to_string(restart_) + ").\r\n");
    }
    if (word == "RETR") {
      // File names are matched exactly, case included, against the argument.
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
    // Every PASV or EPSV drops an earlier listener and active mode. The new listener binds a free
    // port on the session's own address.
    CloseFd(passiveListener_);
    active_ = false;
    passiveListener_ = ps::OpenStream();
    if (passiveListener_ == ps::kNone || !ps::Bind(passiveListener_, LoopbackAddress(address_), 0) ||
        !ps::Listen(passiveListener_, 4)) {
      CloseFd(passiveListener_);
      return Answer("425 Cannot open passive connection.\r\n");
    }
    const unsigned port = ps::LocalPort(passiveListener_);
    // For port 50000, p1 is 195 (50000 >> 8) and p2 is 80 (50000 & 0xFF), since 195 * 256 + 80 =
    // 50000.
    const std::string p1 = std::to_string(port >> 8), p2 = std::to_string(port & 0xFF);
    Reply reply = scripted ? *scripted : Reply("227 Entering Passive Mode (" + Commas(address_) + ",{p1},{p2}).\r\n");
    for (const auto& [mark, value] : {std::pair{std::string("{p1}"), p1}, std::pair{std::string("{p2}"), p2},
                                      std::pair{std::string("{port}"), std::to_string(port)}}) {
      // Every occurrence of each mark is replaced, not just the first.
      for (std::size_t at; (at = reply.text.find(mark)) != std::string::npos;) reply.text.replace(at, mark.size(), value);
    }
    return Answer(reply);
  }

  static std::string Commas(std::string address) {
    std::replace(address.begin(), address.end(), '.', ',');
    return address;
  }

  static bool ParsePort(const std::string& argument, Target& target) {
    unsigned v[6];
    char tail = 0;
    // Exactly six numbers must match. Any trailing character makes sscanf return 7, and the
    // argument is rejected.
    if (std::sscanf(argument.c_str(), "%u,%u,%u,%u,%u,%u%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6) return false;
    for (unsigned x : v) {
      if (x > 255) return false;
    }
    // "127,0,0,1,195,80" gives host 0x7F000001 and port 50000.
    target.host = (v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3];
    target.port = static_cast<std::uint16_t>(v[4] * 256 + v[5]);
    return true;
  }

  // A non-blocking connect that the server's stop can end. `connectError` gets
  // the connection's error when the connect fails after its start.
  Socket ConnectFrom(const std::string& from, const Target& target, ps::Error* connectError = nullptr) {
    // The socket is bound to `from`, so the client sees the connection coming from that address.
    // On a failed connect the socket is closed and the error is handed back through connectError.
    Socket fd = ps::OpenStream(true);
    if (fd == ps::kNone) return ps::kNone;
    if (!ps::Bind(fd, LoopbackAddress(from), 0)) {
      CloseFd(fd);
      return ps::kNone;
    }
    const ps::Error started = ps::Connect(fd, target.host, target.port);
    if (started != ps::Error::None && started != ps::Error::InProgress) {
      CloseFd(fd);
      return ps::kNone;
    }
    if (server_.Wait(fd, ps::kWritable) != fd) {
      CloseFd(fd);
      return ps::kNone;
    }
    const ps::Error error = ps::PendingError(fd);
    if (error != ps::Error::None) CloseFd(fd);
    if (connectError) *connectError = error;
    return fd;
  }

  // Another host's connection to the client's data port: it sends its bytes
  // and waits for the client to close it.
  void Intrude(const ServedFile& file) {
    // Runs before the real data connection, from the file's intruderFrom address. Each read waits
    // up to IntruderPatienceMs. A close or an error from the client counts as turned away, while a
    // time-out just gives up.
    ps::Error error = ps::Error::None;
    Socket fd = ConnectFrom(file.intruderFrom, activeTarget_, &error);
    if (fd == ps::kNone) {
      // A client quick to accept and reset the connection does so before
      // this thread has seen the connect complete.
      if (error == ps::Error::Reset) {
        std::lock_guard<std::mutex> lock(server_.mutex);
        ++server_.intrudersTurnedAway;
      }
      return;
    }
    server_.SendAll(fd, file.intruderBytes);
    for (;;) {
      if (server_.Wait(fd, ps::kReadable, IntruderPatienceMs) != fd) break;
      char buffer[256];
      const long n = ps::Receive(fd, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && ps::LastError() != ps::Error::WouldBlock)) {
        std::lock_guard<std::mutex> lock(server_.mutex);
        ++server_.intrudersTurnedAway;
        break;
      }
    }
    CloseFd(fd);
  }

  Socket OpenDataConnection(const ServedFile& file) {
    // Active mode: the intruder, if any, comes first, and then the real connection from the
    // session's address.
    if (active_) {
      if (!file.intruderFrom.empty()) Intrude(file);
      return ConnectFrom(address_, activeTarget_);
    }
    // A client that closes or sends a command instead of connecting ends
    // the wait.
    if (passiveListener_ == ps::kNone ||
        server_.Wait(passiveListener_, ps::kReadable, -1, control_) != passiveListener_) {
      return ps::kNone;
    }
    // The listener closes after one accept, so each PASV serves a single transfer.
    const Socket fd = ps::Accept(passiveListener_, true);
    CloseFd(passiveListener_);
    return fd;
  }

  bool Retrieve(const std::string& name, const ServedFile& file) {
    int retrieval = 0;
    {
      std::lock_guard<std::mutex> lock(server_.mutex);
      // The index counts earlier RETRs of this name from this address. The first cuts.size()
      // retrievals are cut, the i-th one at cuts[i].
      retrieval = server_.retrievals[address_ + " " + name]++;
    }
    // For content of 1000 bytes and REST 400, from is 400 and the 150 announces 600 bytes. With
    // ignoresRest, sending always starts at 0.
    const std::size_t from = file.ignoresRest ? 0 : std::min<std::size_t>(restart_, file.content.size());
    restart_ = 0;
    const bool cut = static_cast<std::size_t>(retrieval) < file.cuts.size();
    std::string start = file.startReply;
    if (start.empty()) {
      start = "150 Opening BINARY mode data connection for " + name;
      start += file.announceSize ? " (" + std::to_string(file.content.size() - from) + " bytes).\r\n" : ".\r\n";
    }
    // Passive: the client has connected before RETR, so the connection is
    // taken first. Active: the 150 goes first, so that the client is
    // already waiting to accept when an intruder comes.
    if (active_ && !server_.SendAll(control_, start)) return false;
    Socket data = OpenDataConnection(file);
    if (data == ps::kNone) {
      if (server_.stopping) return false;
      return Answer("425 Failed to establish connection.\r\n");
    }
    if (!active_ && !server_.SendAll(control_, start)) {
      CloseFd(data);
      return false;
    }

    // While the data flows a command from the client (ABOR, or anything
    // after the client has given up) ends the transfer.
    const std::size_t end =
        std::max(from, std::min({file.content.size(), file.sendLimit, cut ? file.cuts[retrieval] : file.content.size()}));
    const std::size_t total = end - from;
    // pieceSize 0 sends everything as one piece. The max with 1 keeps the piece size above zero.
    const std::size_t piece = file.pieceSize ? file.pieceSize : std::max<std::size_t>(total, 1);
    for (std::size_t sent = 0; sent < total;) {
      // Pauses fall only between pieces, never before the first.
      if (sent > 0 && file.pauseMs > 0 && !server_.Pause(file.pauseMs)) {
        CloseFd(data);
        return false;
      }
      const std::size_t count = std::min(piece, total - sent);
      // A command arriving on control_ ends the send. The data connection is reset and 426
      // follows, and the command stays unread for ReadLine.
      if (!server_.SendAll(data, file.content.data() + from + sent, count, control_)) {
        ResetFd(data);
        if (server_.stopping) return false;
        return Answer("426 Connection closed; transfer aborted.\r\n");
      }
      sent += count;
    }

    if (cut) {
      if (file.cutEnding == ServedFile::Ending::Reset) {
        ResetFd(data);
      } else {
        CloseFd(data);
      }
      // cutDropsControl ends the whole session without any reply after the cut.
      if (file.cutDropsControl) return false;
      return Answer(file.cutReply);
    }
    switch (file.ending) {
      case ServedFile::Ending::Close: CloseFd(data); break;
      case ServedFile::Ending::Reset: ResetFd(data); break;
      case ServedFile::Ending::Stall: {
        // Stall holds the data connection open until a command arrives or the server stops. No
        // final reply is sent, and the pending command is handled next by Run.
        const bool command = server_.Wait(control_, ps::kReadable) == control_;
        CloseFd(data);
        return command;
      }
    }
    return Answer(file.finalReply);
  }

  FtpScriptServer::State& server_;
  const std::string address_;
  const Site& site_;
  Socket control_;
  std::string pending_;
  Socket passiveListener_ = ps::kNone;
  bool active_ = false;
  Target activeTarget_{};
  std::uint64_t restart_ = 0;
};

}  // namespace

void FtpScriptServer::State::AcceptLoop(const std::string& address, Socket listener) {
  // Sites are held by reference. They live in State, which outlives every thread because the
  // destructor joins them all.
  const Site& site = sites.at(address);
  for (;;) {
    if (Wait(listener, ps::kReadable) != listener) return;
    Socket control = ps::Accept(listener, true);
    if (control == ps::kNone) continue;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Both counters rise before the thread starts, so WaitUntilIdle cannot miss a session that
      // is just starting.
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
    // Stop came first: the count is undone and the loop ends.
    if (!started) {
      CloseFd(control);
      std::lock_guard<std::mutex> lock(mutex);
      --liveSessions;
      return;
    }
  }
}

// Throws on empty sites, a non-loopback address, a missing stop signal, or when no listeners can
// be set up.
FtpScriptServer::FtpScriptServer(std::map<std::string, Site> sites, std::uint16_t port) : state_(std::make_unique<State>()) {
  if (sites.empty()) throw std::runtime_error("FtpScriptServer needs at least one address");
  state_->sites = std::move(sites);
  if (!state_->stop.Valid()) throw std::runtime_error("FtpScriptServer: no stop signal");

  // With port 0 the first address picks a free port and the others must get
  // the same; when one of them has it taken already, try another.
  for (int attempt = 0; attempt < 50 && state_->listeners.empty(); ++attempt) {
    std::uint16_t chosen = port;
    std::vector<Socket> listeners;
    bool ok = true;
    for (const auto& [address, site] : state_->sites) {
      const std::uint32_t host = LoopbackAddress(address);
      Socket fd = ps::OpenStream(true);
      if (fd != ps::kNone) ps::ReuseAddress(fd);
      if (fd == ps::kNone || !ps::Bind(fd, host, chosen) || !ps::Listen(fd, 16)) {
        CloseFd(fd);
        ok = false;
        break;
      }
      if (chosen == 0) chosen = ps::LocalPort(fd);
      listeners.push_back(fd);
    }
    if (ok) {
      state_->listeners = listeners;
      state_->port = chosen;
    } else {
      for (Socket& fd : listeners) CloseFd(fd);
      if (port != 0) break;
    }
  }
  if (state_->listeners.empty()) {
    throw std::runtime_error("FtpScriptServer cannot listen on port " + std::to_string(port));
  }

  // Listeners were made in the sites map's order, so index i pairs each one with its address.
  std::size_t i = 0;
  for (const auto& entry : state_->sites) {
    const std::string address = entry.first;
    const Socket listener = state_->listeners[i++];
    state_->StartThread([this, address, listener] { state_->AcceptLoop(address, listener); });
  }
}

FtpScriptServer::~FtpScriptServer() {
  state_->stopping = true;
  state_->stop.Raise();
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
  // Listeners close only after every accept loop has been joined, so no loop polls a closed
  // socket.
  for (Socket& fd : state_->listeners) CloseFd(fd);
}

std::uint16_t FtpScriptServer::Port() const { return state_->port; }

// Lines from every address in arrival order, with the addresses dropped.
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

// An address that never had a connection gives 0.
int FtpScriptServer::Sessions(const std::string& address) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const auto found = state_->sessions.find(address);
  return found == state_->sessions.end() ? 0 : found->second;
}

int FtpScriptServer::Resets(const std::string& address) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const auto found = state_->resets.find(address);
  return found == state_->resets.end() ? 0 : found->second;
}

void FtpScriptServer::WaitUntilIdle() const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // Blocks until every started session has ended. There is no time-out.
  state_->sessionEnded.wait(lock, [this] { return state_->liveSessions == 0; });
}

int FtpScriptServer::IntrudersTurnedAway() const {
  // Counts both intruders the client closed or reset and those reset before the connect completed.
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->intrudersTurnedAway;
}

}  // namespace ftptest
