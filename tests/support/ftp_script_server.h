// A scripted FTP server for tests: in-process, on its own threads, blocking
// sockets, loopback addresses only.
//
// Each listening address is a site with its own greeting, replies and files,
// so one address can play the primary server, another a mirror, another the
// fallback, all on one port. Every command line received is recorded.
//
//   ftptest::Site primary;
//   primary.replies["TYPE"] = "502 Not implemented.\r\n";      // by first word
//   primary.replies["RETR gone.txt"] = "550 No such file.\r\n"; // by whole line
//   primary.files["list.txt"] = {.content = "127.0.0.3 setup.exe\n"};
//   ftptest::Site mirror;
//   mirror.files["setup.exe"] = {.content = bytes, .pieceSize = 4096, .pauseMs = 20};
//   ftptest::FtpScriptServer server({{"127.0.0.2", primary}, {"127.0.0.3", mirror}});
//   ... connect to 127.0.0.2 or 127.0.0.3 at server.Port(), close ...
//   server.WaitUntilIdle();
//   EXPECT_EQ(server.Transcript("127.0.0.2"),
//             (std::vector<std::string>{"USER anonymous", "PASS a@b", "TYPE I", "QUIT"}));
//
// Without an entry in `replies` a site answers a normal anonymous session:
// USER 331, PASS 230, TYPE 200, PASV 227 with a real data port on the site's
// address, PORT 200 (on RETR the server connects from the site's address
// to the address given, after its 150), RETR of a file in `files` 150 +
// the data + 226,
// RETR of another name 550, REST n 350 (the next RETR sends from byte n,
// and its 150 names the bytes that are left), QUIT 221 (and the connection
// is closed),
// ABOR 226, NOOP 200, CWD 250, PWD 257, anything else 502.
//
// A reply is the text sent as it stands (several lines, no line end, any
// length). Reply::Raw sends it and closes the control connection;
// Reply::Silence answers nothing and holds the connection until the server
// stops; Reply::Reset answers with a reset of the connection. In a reply
// to PASV, "{p1}" and "{p2}" stand for the high and low byte of the real
// data port. EPSV is known only when scripted: its reply opens a passive
// data port as PASV does, "{port}" standing for its number.
//
// The destructor stops every thread and closes every connection at once,
// also a transfer that stalls for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ftptest {

struct Reply {
  enum class Then { Answer, Close, Silence, Reset, Endless };

  Reply() = default;
  Reply(std::string text) : text(std::move(text)) {}  // NOLINT: a reply is written as its text
  Reply(const char* text) : text(text) {}            // NOLINT
  // The bytes as they stand, then the control connection is closed.
  static Reply Raw(std::string bytes);
  // No answer; the connection stays open, unanswered, until the server stops
  // (commands that follow are still recorded).
  static Reply Silence();
  // No answer; the control connection is reset (the client's next receive
  // fails).
  static Reply Reset();
  // The text sent again and again, a reply that never ends, until the client
  // closes the connection or the server stops.
  static Reply Endless(std::string text);

  std::string text{};
  Then then = Then::Answer;
};

struct ServedFile {
  enum class Ending {
    Close,  // close the data connection, then send finalReply
    Reset,  // reset the data connection, then send finalReply
    Stall,  // send nothing more and no final reply; the stall ends when the
            // client sends a command (the data connection is then closed
            // and the command answered) or when the server stops
  };

  std::string content{};
  // "(N bytes)" in the 150 reply, N being content's size.
  bool announceSize = true;
  // Replaces the 150 reply when not empty (may be several lines).
  std::string startReply{};
  std::string finalReply = "226 Transfer complete.\r\n";
  // Send in pieces of this many bytes (0: at once), pausing between them.
  std::size_t pieceSize = 0;
  int pauseMs = 0;
  // Send at most this many bytes of content, then end as `ending` says.
  std::size_t sendLimit = static_cast<std::size_t>(-1);
  Ending ending = Ending::Close;
  // A broken transfer: the k-th RETR of this file at this site (counted over
  // all its sessions, from 0) sends content up to byte cuts[k], counted
  // from the file's start, and then ends as `cutEnding` says, with
  // `cutReply` as its final reply; RETRs past the list send to the end.
  std::vector<std::size_t> cuts{};
  Ending cutEnding = Ending::Close;
  std::string cutReply = "426 Connection closed; transfer aborted.\r\n";
  // After a cut, the control connection is closed too, without cutReply.
  bool cutDropsControl = false;
  // REST is answered 350 but the next RETR sends from the start all the same.
  bool ignoresRest = false;
  // Active mode: before the server's own data connection, another one is
  // made from this local address (e.g. "127.0.0.9") and sends
  // intruderBytes; the server's follows once the client has closed it.
  std::string intruderFrom{};
  std::string intruderBytes = "INTRUDER DATA";
};

struct Site {
  Reply greeting = "220 Scripted FTP server ready.\r\n";
  // By whole command line (without its line end) first, then by first word
  // in upper case.
  std::map<std::string, Reply> replies{};
  std::map<std::string, ServedFile> files{};
};

class FtpScriptServer {
 public:
  // Listens on every address at one port; port 0 picks a port that is free
  // on all of them. Throws std::runtime_error when it cannot listen.
  explicit FtpScriptServer(std::map<std::string, Site> sites, std::uint16_t port = 0);
  ~FtpScriptServer();
  FtpScriptServer(const FtpScriptServer&) = delete;
  FtpScriptServer& operator=(const FtpScriptServer&) = delete;

  std::uint16_t Port() const;
  // Every command line received, without its line end, in arrival order:
  // of all sites, or of one.
  std::vector<std::string> Transcript() const;
  std::vector<std::string> Transcript(const std::string& address) const;
  // Control connections accepted at an address.
  int Sessions(const std::string& address) const;
  // Control connections at an address that the client ended with a reset
  // (a hard close) while the server waited for its next command, not with
  // an orderly end.
  int Resets(const std::string& address) const;
  // Waits until every control connection accepted so far has ended: the
  // client has closed it and everything it sent has been read and recorded.
  // Call it once the client is gone, before reading the transcript of a
  // dialogue whose last command the client did not wait for.
  void WaitUntilIdle() const;
  // Data connections that the client closed or reset before reading the
  // intruder's bytes to their end (see ServedFile::intruderFrom).
  int IntrudersTurnedAway() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace ftptest
