// Running the test build of the program (ftpPX_test) as a child process:
// its compiled-in settings, a lock for its fixed port, the run itself with
// its standard error captured, an X server for the window, and a real FTP
// server on the addresses the test build uses.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace apptest {

// What bin/ftpPX_test.settings says of the test build.
struct TestBuild {
  std::string program;    // path of ftpPX_test
  std::string primary;    // 127.0.0.2
  std::string fallback;   // 127.0.0.3
  std::uint16_t port = 0;
  std::string email;      // the anonymous password
  std::string address;    // quoted in the failure message
  std::string installer;  // the installer whose digest is compiled in
};
const TestBuild& Build();

// The failure message as the headless view writes it (CR as line breaks).
std::string FailureMessage();

// Serialises, across test processes, the tests that use the test build's
// fixed port.
class PortLock {
 public:
  PortLock();
  ~PortLock();
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

 private:
  int fd_ = -1;
};

struct RunOptions {
  std::string tmpdir;                       // TMPDIR of the run
  std::string display;                      // DISPLAY; empty: none
  bool traceView = false;                   // FTPPX_TRACE_VIEW=1
  std::map<std::string, std::string> env{};  // further variables
};

// One run of the program. Standard error (and output) is collected by a
// thread until every writer has closed it, the installer included.
class Program {
 public:
  explicit Program(const RunOptions& options);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  // Waits for the end; the exit code, or 128 + the signal's number.
  int Wait();
  // What has been written so far.
  std::string Output();
  // Waits for the end and for every writer of the output to close it (a
  // started installer included); everything written.
  std::string Finish();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool ended_ = false;
  std::mutex mutex_;
  std::string output_;
  std::thread reader_;
};

// Runs the program to its end: exit code and everything it wrote.
struct RunResult {
  int exitCode = -1;
  std::string output;
};
RunResult RunProgram(const RunOptions& options);

// Runs a command without a shell; its standard output, and its exit code in
// `status` (when given).
std::string Capture(const std::vector<std::string>& argv, int* status = nullptr);

// Xvfb on a display of its own, started with -noreset and -nolisten tcp.
class Xvfb {
 public:
  // Why it cannot run here; empty when it can.
  static std::string Unavailable();
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  int displayFd_ = -1;
  std::string display_;
};

// pyftpdlib serving `directory` anonymously, read-only, on address:port.
class PyFtpd {
 public:
  static std::string Unavailable();
  PyFtpd(const std::string& address, std::uint16_t port, const std::string& directory);
  ~PyFtpd();
  PyFtpd(const PyFtpd&) = delete;
  PyFtpd& operator=(const PyFtpd&) = delete;

 private:
  pid_t pid_ = -1;
};

// Polls `done` every few milliseconds; false when a long hang guard passed
// first (a guard against a hanging test, not a measure of speed).
bool Eventually(const std::function<bool()>& done);

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace apptest
