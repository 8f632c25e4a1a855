/*
 * Runs a real proxy program as a child process on a loopback port for one test: Dante, Squid or
 * tinyproxy, depending on ProxyKind. The constructor makes a temporary work directory and calls
 * Launch up to five times. Launch takes a free loopback port, writes the kind's configuration into
 * the work directory, and forks and execs the program in its own process group with its output in
 * out.log. It then polls Accepts until the port takes a connection, the child exits, or the
 * hang-guard time passes. Stop ends the group, and Log joins out.log with the program's own
 * proxy.log for failure messages.
 */
#include "tests/support/real_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/hang_guard.h"

namespace ftptest {

namespace {

constexpr const char* DantePath = "/usr/sbin/danted";
constexpr const char* SquidPath = "/usr/sbin/squid";
constexpr const char* TinyproxyPath = "/usr/bin/tinyproxy";

// Both Dante kinds share one program, and so do both Squid kinds. The empty string after the
// switch is reached only for a value outside the enum; access then fails, so Unavailable reports
// it as not installed.
const char* ProgramOf(ProxyKind kind) {
  switch (kind) {
    case ProxyKind::Dante:
    case ProxyKind::DanteWithPassword: return DantePath;
    case ProxyKind::SquidStock:
    case ProxyKind::SquidFtpConnect: return SquidPath;
    case ProxyKind::Tinyproxy: return TinyproxyPath;
  }
  return "";
}

std::uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof sa;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(sa.sin_port);
}

// A completed TCP connect to the loopback port counts as ready. No bytes are exchanged, since the
// proxies send nothing first.
bool Accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return connected;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// These names appear in failure messages, and PrintTo lets GoogleTest print a ProxyKind parameter
// by them.
const char* KindName(ProxyKind kind) {
  switch (kind) {
    case ProxyKind::Dante: return "dante";
    case ProxyKind::DanteWithPassword: return "dante_password";
    case ProxyKind::SquidStock: return "squid_stock";
    case ProxyKind::SquidFtpConnect: return "squid_ftp_connect";
    case ProxyKind::Tinyproxy: return "tinyproxy";
  }
  return "?";
}

void PrintTo(ProxyKind kind, std::ostream* os) { *os << KindName(kind); }

std::uint16_t UnusedLoopbackPort() { return FreePort(); }

// Checks the program, then root, and for the password kind also runs the script that makes the
// test user. So this check has the side effect of creating that user. Without FTPPX_SOURCE_DIR,
// the script path is taken relative to the current directory.
std::string RealProxy::Unavailable(ProxyKind kind) {
  if (access(ProgramOf(kind), X_OK) != 0) return std::string(ProgramOf(kind)) + " is not installed";
  // Dante and Squid change to their own users, which only root can do.
  if (geteuid() != 0) return "the proxies run as root only";
  if (kind == ProxyKind::DanteWithPassword) {
    const char* source = std::getenv("FTPPX_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/tests/support/proxy_user.sh";
    if (std::system(script.c_str()) != 0) return "the proxy's test user cannot be made (" + script + ")";
  }
  return "";
}

RealProxy::RealProxy(ProxyKind kind, std::uint16_t blockedPort) : kind_(kind), blocked_(blockedPort) {
  std::string pattern = (std::filesystem::temp_directory_path() / "ftppx-proxy-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a directory for the proxy");
  work_ = pattern;
  // Squid and tinyproxy write their logs as their own users.
  chmod(work_.c_str(), 0777);
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (Launch()) return;
  }
  // The log is read before the work directory is removed, so the exception carries the proxy's own
  // output. A throwing constructor gets no destructor call, so the cleanup happens here.
  const std::string log = Log();
  std::error_code ignored;
  std::filesystem::remove_all(work_, ignored);
  throw std::runtime_error(std::string(KindName(kind_)) + " did not start: " + log);
}

RealProxy::~RealProxy() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(work_, ignored);
}

std::string RealProxy::Url(const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_);
}

std::string RealProxy::Log() const {
  std::ostringstream text;
  // out.log comes first, then proxy.log.
  for (const char* name : {"/out.log", "/proxy.log"}) {
    std::ifstream in(work_ + name);
    text << in.rdbuf();
  }
  return text.str();
}

// Returns true once the port accepts a connection, and false when the child exits or the deadline
// passes. Every attempt picks a fresh port and rewrites the configuration with it.
bool RealProxy::Launch() {
  port_ = FreePort();
  const std::string port = std::to_string(port_);
  std::vector<std::string> args;
  switch (kind_) {
    case ProxyKind::Dante:
    case ProxyKind::DanteWithPassword: {
      const bool password = kind_ == ProxyKind::DanteWithPassword;
      std::string rules = "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
      if (blocked_ != 0)
        rules += "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 port = " + std::to_string(blocked_) + " }\n";
      rules += "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect }\n";
      WriteText(work_ + "/danted.conf", "logoutput: " + work_ + "/proxy.log\ninternal: 127.0.0.1 port = " + port +
                                            "\nexternal: 127.0.0.1\nsocksmethod: " +
                                            (password ? "username" : "none") +
                                            "\nclientmethod: none\nuser.privileged: root\n"
                                            "user.unprivileged: nobody\n" + rules);
      args = {DantePath, "-f", work_ + "/danted.conf", "-p", work_ + "/danted.pid", "-N", "1"};
      break;
    }
    case ProxyKind::SquidStock:
    case ProxyKind::SquidFtpConnect: {
      // The stock configuration's access rules; the FTP variant lets
      // CONNECT reach 21 and the ports above 1024 as well.
      const std::string connectPorts = kind_ == ProxyKind::SquidStock ? "443" : "443 21 1025-65535";
      WriteText(work_ + "/squid.conf",
                "http_port 127.0.0.1:" + port + "\npid_filename " + work_ + "/squid.pid\ncache_log " + work_ +
                    "/proxy.log\naccess_log none\ncache deny all\ncoredump_dir " + work_ +
                    "\nshutdown_lifetime 0 seconds\npinger_enable off\n"
                    "acl SSL_ports port " + connectPorts + "\n"
                    "acl Safe_ports port 80 21 443 70 210 1025-65535 280 488 591 777\n"
                    "acl CONNECT method CONNECT\n"
                    "http_access deny !Safe_ports\n"
                    "http_access deny CONNECT !SSL_ports\n"
                    "http_access allow localhost\n"
                    "http_access deny all\n");
      args = {SquidPath, "-N", "-f", work_ + "/squid.conf"};
      break;
    }
    case ProxyKind::Tinyproxy:
      WriteText(work_ + "/tinyproxy.conf", "Port " + port + "\nListen 127.0.0.1\nTimeout 60\nLogFile \"" + work_ +
                                               "/proxy.log\"\nLogLevel Info\nMaxClients 20\nAllow 127.0.0.1\n"
                                               "User nobody\nGroup nogroup\n");
      args = {TinyproxyPath, "-d", "-c", work_ + "/tinyproxy.conf"};
      break;
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The new group lets Stop reach every process the proxy forks. The parent sets the same group
    // as well, so it exists whichever side runs first.
    setpgid(0, 0);
    const int out = open((work_ + "/out.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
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
    // Reached only if execv fails. The parent sees the exit on its next waitpid and fails the
    // attempt.
    _exit(127);
  }
  setpgid(pid_, pid_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kHangGuardMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // The exit check comes before the connect check, so a proxy that dies on its configuration
    // ends this attempt at once. Once reaped, pid_ is cleared so Stop skips it.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (Accepts(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  return false;
}

// After SIGTERM it polls up to 100 times, 20 ms apart, for about two seconds in all. SIGKILL then
// ends any group member still alive, and the final blocking wait runs only when the leader was not
// reaped during the polling.
void RealProxy::Stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  int status = 0;
  // Squid takes its time to end: a bounded wait, then the group goes.
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    ended = waitpid(pid_, &status, WNOHANG) == pid_;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid_, SIGKILL);
  if (!ended) waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace ftptest
