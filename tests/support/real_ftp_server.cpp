/*
 * Starts a real FTP server program as a child process for one test, serving the root subdirectory
 * of a fresh temporary work directory. The constructor prepares the directories and calls Launch
 * up to five times. Each Launch takes a port from FreePort, builds the command line (and for
 * vsftpd a configuration file), then forks and execs the server in its own process group. It then
 * polls Greets until a 220 greeting arrives, the child exits, or the hang-guard time passes. Stop
 * ends the whole group, and the destructor also removes the work directory.
 */
#include "tests/support/real_ftp_server.h"

#include "tests/support/hang_guard.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ftptest {

namespace {

constexpr const char* VsftpdPath = "/usr/sbin/vsftpd";
// Debian's interpreter: the one on PATH may lack pyftpdlib.
constexpr const char* PythonPath = "/usr/bin/python3";

// The socket address of a text address (IPv4 or IPv6) and port.
socklen_t SocketAddress(const std::string& address, std::uint16_t port, sockaddr_storage& out) {
  out = sockaddr_storage{};
  // A colon in the text marks IPv6. The record is zeroed first so the unused fields, such as the
  // IPv6 flow and scope ids, stay 0. The returned length matches the chosen family, as bind and
  // connect need.
  if (address.find(':') != std::string::npos) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) != 1) throw std::runtime_error("bad address " + address);
    return sizeof *v6;
  }
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) != 1) throw std::runtime_error("bad address " + address);
  return sizeof *v4;
}

// Binds port 0 so the kernel picks a free port, reads it back with getsockname, then closes the
// socket. The port is only known to be free at this moment, which is why the constructor retries
// Launch.
std::uint16_t FreePort(const std::string& address) {
  sockaddr_storage sa;
  socklen_t length = SocketAddress(address, 0, sa);
  int fd = ::socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free port on " + address);
  }
  ::close(fd);
  // The port field sits at the same place in both families' records.
  return ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
}

// True once something on address:port answers with a 220 greeting.
bool Greets(const std::string& address, std::uint16_t port) {
  // Makes one connect attempt and waits up to five seconds for data. MSG_WAITALL makes recv wait
  // for all three bytes, so a greeting split across segments still matches. A refused connect
  // while the server is not yet listening gives false, and Launch simply tries again 20 ms later.
  sockaddr_storage sa;
  const socklen_t length = SocketAddress(address, port, sa);
  int fd = ::socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool greeted = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), length) == 0) {
    pollfd p{fd, POLLIN, 0};
    char buffer[64] = {};
    greeted = poll(&p, 1, 5000) == 1 && recv(fd, buffer, 3, MSG_WAITALL) == 3 && std::string(buffer, 3) == "220";
  }
  ::close(fd);
  return greeted;
}

void WriteText(const std::string& path, const std::string& text) {
  // Opening with trunc replaces any earlier content. The stream state is checked after the write,
  // so both a failed open and a failed write throw.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// For vsftpd this needs the executable and an effective uid of 0. For pyftpdlib it needs the
// interpreter and a successful import, which is tested by running it through the shell with all
// output discarded.
std::string RealFtpServer::Unavailable(FtpServerKind kind) {
  if (kind == FtpServerKind::Vsftpd) {
    if (access(VsftpdPath, X_OK) != 0) return "vsftpd is not installed (Debian package vsftpd)";
    if (geteuid() != 0) return "vsftpd needs root to run";
    return "";
  }
  if (access(PythonPath, X_OK) != 0) return "/usr/bin/python3 is not installed";
  if (std::system("/usr/bin/python3 -c 'import pyftpdlib' >/dev/null 2>&1") != 0) {
    return "pyftpdlib is not installed (Debian package python3-pyftpdlib)";
  }
  return "";
}

RealFtpServer::RealFtpServer(FtpServerKind kind, std::string address) : kind_(kind), address_(std::move(address)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "ftppx-realftp-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of pattern in place, so afterwards pattern holds the name of the
  // created directory.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a directory for the FTP server");
  work_ = pattern;
  root_ = work_ + "/root";
  // The server's own user must reach the files, and vsftpd refuses a root
  // directory that its anonymous user could write to.
  chmod(work_.c_str(), 0755);
  std::filesystem::create_directory(root_);
  std::filesystem::create_directory(work_ + "/empty");
  chmod(root_.c_str(), 0755);
  chmod((work_ + "/empty").c_str(), 0755);

  // A port found free may be taken before the server binds it: try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (Launch()) return;
  }
  // A constructor that throws gets no destructor call, so the work directory is removed here
  // before throwing.
  std::error_code ignored;
  std::filesystem::remove_all(work_, ignored);
  throw std::runtime_error(std::string(Name()) + " did not start; see its log");
}

RealFtpServer::~RealFtpServer() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(work_, ignored);
}

const char* KindName(FtpServerKind kind) { return kind == FtpServerKind::Vsftpd ? "vsftpd" : "pyftpdlib"; }

void PrintTo(FtpServerKind kind, std::ostream* os) { *os << KindName(kind); }

const char* RealFtpServer::Name() const { return KindName(kind_); }

// Returns true once the server greets. It returns false when the child exits early or never greets
// in time. Each attempt picks a new port and rewrites the configuration, so a port taken by
// someone else is not reused.
bool RealFtpServer::Launch() {
  port_ = FreePort(address_);
  const bool ipv6 = address_.find(':') != std::string::npos;
  std::vector<std::string> args;
  if (kind_ == FtpServerKind::Vsftpd) {
    const std::string config = work_ + "/vsftpd.conf";
    // The configuration listens on one family only, so IPv4 and IPv6 use different listen keys,
    // and pasv_address is written only for IPv4. background=NO keeps the server in the foreground,
    // so pid_ stays the process being waited on.
    WriteText(config,
              (ipv6 ? "listen=NO\nlisten_ipv6=YES\nlisten_address6=" + address_
                    : "listen=YES\nlisten_ipv6=NO\nlisten_address=" + address_) +
                  "\nlisten_port=" + std::to_string(port_) +
                  "\nbackground=NO\n"
                  "anonymous_enable=YES\nno_anon_password=YES\nanon_root=" + root_ +
                  "\nanon_world_readable_only=YES\n"
                  "local_enable=NO\nwrite_enable=NO\nanon_upload_enable=NO\nanon_mkdir_write_enable=NO\n"
                  "pasv_enable=YES\n" + (ipv6 ? std::string() : "pasv_address=" + address_ + "\n") +
                  "pasv_min_port=0\npasv_max_port=0\n"
                  "port_enable=YES\nconnect_from_port_20=NO\n"
                  "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                  "secure_chroot_dir=" + work_ + "/empty\nftp_username=ftp\n"
                  "use_sendfile=YES\nxferlog_enable=NO\ndirmessage_enable=NO\n"
                  "idle_session_timeout=120\ndata_connection_timeout=120\n");
    args = {VsftpdPath, config};
  } else {
    // The address, port and served directory are all passed on the pyftpdlib command line, so no
    // configuration file is written.
    args = {PythonPath, "-m", "pyftpdlib", "-i", address_, "-p", std::to_string(port_), "-d", root_};
  }
  const std::string log = work_ + "/server.log";

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Its own process group, so that stopping it also ends the session
    // processes it forks.
    setpgid(0, 0);
    // All attempts share server.log and open it with O_APPEND, so output from earlier failed
    // launches is kept ahead of the last one.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails. The parent then sees the child exit and fails this attempt.
    // _exit skips the atexit handlers and the stdio buffers copied from the parent.
    _exit(127);
  }
  // Both the child and the parent set the group, so it exists whichever runs first. Stop's
  // kill(-pid_) relies on that group.
  setpgid(pid_, pid_);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kHangGuardMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // The exit check comes before the greeting check, so a server that dies on a bad configuration
    // or a taken port ends this attempt at once instead of at the deadline.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped, so pid_ is cleared and Stop does not signal a process id that
      // may be reused.
      pid_ = -1;
      return false;
    }
    if (Greets(address_, port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  return false;
}

// Does nothing when no child is running. Otherwise it sends SIGTERM to the whole group and blocks
// until the leader is reaped, then sends SIGKILL to whatever remains of the group.
void RealFtpServer::Stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  // Session processes of the group that outlived their listener.
  kill(-pid_, SIGKILL);
  pid_ = -1;
}

void RealFtpServer::AddFile(const std::string& name, const std::string& content) {
  // The name is joined to root_ unchanged, so a name containing slashes needs its directories to
  // exist already. chmod 0644 makes the file readable whatever the umask is.
  const std::string path = root_ + "/" + name;
  WriteText(path, content);
  chmod(path.c_str(), 0644);
}

// Each round fills a 1 MiB block from a 64-bit Mersenne Twister seeded with seed, and writes only
// what is left of size. For example, size 1,500,000 writes 1,048,576 bytes and then 451,424. The
// same seed and size always give the same bytes, and size 0 leaves an empty file.
void RealFtpServer::AddRandomFile(const std::string& name, std::size_t size, std::uint32_t seed) {
  const std::string path = root_ + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937_64 generator(seed);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  for (std::size_t left = size; left > 0;) {
    for (auto& word : block) word = generator();
    const std::size_t count = std::min(left, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
    left -= count;
  }
  if (!out) throw std::runtime_error("cannot write " + path);
  out.close();
  chmod(path.c_str(), 0644);
}

// Both files are read in 1 MiB chunks. Unequal gcounts mean the lengths differ. When both reads
// return 0 after all earlier chunks matched, the files are equal.
bool SameFileContent(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  if (!first || !second) return false;
  std::vector<char> x(1 << 20), y(1 << 20);
  for (;;) {
    first.read(x.data(), static_cast<std::streamsize>(x.size()));
    second.read(y.data(), static_cast<std::streamsize>(y.size()));
    const auto n = first.gcount();
    if (n != second.gcount()) return false;
    if (!std::equal(x.begin(), x.begin() + n, y.begin())) return false;
    if (n == 0) return true;
  }
}

}  // namespace ftptest
