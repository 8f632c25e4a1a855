// A real FTP server from Debian's packages (vsftpd or pyftpdlib) on
// 127.0.0.1 (or another address of this host, IPv6 too) for one test: anonymous, read-only, passive and active mode.
//
//   if (auto why = ftptest::RealFtpServer::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
//   ftptest::RealFtpServer server(kind);
//   server.AddFile("a.bin", bytes);            // served as "a.bin"
//   ... connect to 127.0.0.1 at server.Port() ...
//
// The destructor stops the server (and its session processes) and removes
// its files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <sys/types.h>

namespace ftptest {

enum class FtpServerKind { Vsftpd, Pyftpdlib };

// "vsftpd" or "pyftpdlib"; failure messages print a kind by it.
const char* KindName(FtpServerKind kind);
void PrintTo(FtpServerKind kind, std::ostream* os);

class RealFtpServer {
 public:
  // Why the server cannot run here (its program is missing, or vsftpd is
  // not run as root); empty when it can.
  static std::string Unavailable(FtpServerKind kind);

  // Starts the server and waits until it greets. Throws std::runtime_error
  // when it does not start.
  explicit RealFtpServer(FtpServerKind kind, std::string address = "127.0.0.1");
  ~RealFtpServer();
  RealFtpServer(const RealFtpServer&) = delete;
  RealFtpServer& operator=(const RealFtpServer&) = delete;

  std::uint16_t Port() const { return port_; }
  const std::string& Root() const { return root_; }
  const char* Name() const;

  // Writes a file into the served directory, readable by anyone.
  void AddFile(const std::string& name, const std::string& content);
  // Writes `size` pseudo-random bytes (the same for the same seed) without
  // holding them in memory.
  void AddRandomFile(const std::string& name, std::size_t size, std::uint32_t seed);

 private:
  bool Launch();
  void Stop();

  FtpServerKind kind_;
  std::string work_;
  std::string root_;
  std::string address_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// True when both files exist and hold the same bytes (compared in blocks, so
// big files need no memory of their size).
bool SameFileContent(const std::string& a, const std::string& b);

}  // namespace ftptest
