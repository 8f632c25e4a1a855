// Running the test build of the program (ftpPX_test) as a child process:
// its compiled-in settings, a lock for its fixed port, the run itself with
// its standard error captured, an X server for the window, and a real FTP
// server on the addresses the test build uses.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ftp_script_server.h"
#include "tests/support/test_env.h"

namespace apptest {

// What bin/ftpPX_test.settings says of the test build. The test build is
// the one next to the test, or the program that FTPPX_TEST_PROGRAM names
// (the Windows ftpPX_test.exe, with its settings file beside it), started
// through the command in FTPPX_TEST_WRAPPER (e.g. "wine"), words split at
// blanks.
struct TestBuild {
  std::string program;    // path of ftpPX_test
  std::vector<std::string> wrapper;
  bool windows = false;   // a Windows program (.exe)
  bool wine = false;      // run under Wine
  std::string primary;    // 127.0.0.2
  std::string fallback;   // 127.0.0.3
  std::uint16_t port = 0;
  std::string email;      // the anonymous password
  std::string address;    // quoted in the failure message
  std::string installer;  // the installer whose digest is compiled in
};
const TestBuild& Build();

// A path of this machine as the test build sees it: on the Z: drive for a
// Windows program under Wine, unchanged otherwise.
std::string ProgramPath(const std::string& path);

// Skips a case that rests on what only the Linux program has (file modes,
// /proc, the view's trace, DISPLAY) when the test build is the Windows
// program; the reason shows in the output.
#define APP_LINUX_ONLY(reason) \
  if (::apptest::Build().windows) GTEST_SKIP() << "Linux only: " << (reason)
// Skips a case where Wine differs from Windows when the test build runs
// under Wine; the reason shows in the output.
#define APP_WINDOWS_BUT_NOT_WINE(reason) \
  if (::apptest::Build().wine) GTEST_SKIP() << "Wine differs from Windows: " << (reason)

// An exit code as the test sees it: under Wine the wine process ends with
// the Windows code's low 8 bits (the log has the whole code).
int Seen(int code);
// The program's exit codes where no installer ran, by platform: the Windows
// Installer's numbers on Windows, sysexits.h's and 130 on POSIX.
int UserEndedCode();        // 1602 / 130
int NothingInstalledCode(); // 1603 / 69
int AnotherRunCode();       // 1618 / 75
int BadCommandLineCode();   // 1639 / 64

// The failure message as the view on standard error writes it (CR as line
// breaks).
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

// For a Windows program, /quiet is given first when no display is asked
// for, the display stays (Wine's hidden windows need it), the temporary
// directory goes in FTPPX_TEST_TMP (whence the Wine prefix's TMP comes,
// see tests/win32/app_sequence.sh) and every variable whose value is an
// absolute path gets it on the Z: drive.
struct RunOptions {
  std::string tmpdir;                       // TMPDIR of the run
  std::string display;                      // DISPLAY; empty: none
  bool traceView = false;                   // FTPPX_TRACE_VIEW=1
  std::map<std::string, std::string> env{};  // further variables
  std::vector<std::string> args{};           // the program's arguments
  // A Windows program gets no /quiet even without a display (a run that
  // must find out by itself that nobody is in front of it).
  bool noQuietSwitch = false;
  // A command that runs the program: the program's path and arguments
  // follow it (e.g. a shell that sets up a mount first and then runs
  // exec "$@").
  std::vector<std::string> wrapper{};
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

// Runs the program to its end: exit code and everything it wrote. A run
// still going after a long hang guard is killed (exit code 137).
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

// The openbox window manager on a display, ready once it has announced
// itself on the root window. With it windows get frames, focus and the
// manager's keys (Alt+F4 closes).
class WindowManager {
 public:
  static std::string Unavailable();
  explicit WindowManager(const std::string& display);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  pid_t pid_ = -1;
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

// The lines of a text, without their line ends (LF, and CR LF from a
// Windows program).
std::vector<std::string> Lines(const std::string& text);

// "N of M loaded".
bool IsProgressLine(const std::string& line);
// A progress line as the window says it: an unattended run's console puts
// the host and the whole file's share before it ("127.0.0.4: 42%, "),
// which goes here.
std::string DescribedProgress(const std::string& line);
// The output as lines, without trace lines, a run of progress lines kept as
// its last one (as DescribedProgress gives it): how many blocks a transfer
// takes depends on how the bytes travel.
std::vector<std::string> Shown(const std::string& output);
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts);
std::vector<std::string> FailureLines();
// The line that an unattended run writes before the failure message.
std::string ReasonLine(const std::string& reason);
// That line and the failure message.
std::vector<std::string> FailureLines(const std::string& reason);
// The status texts of a fetched installer of `size` bytes announced as
// `total`.
std::vector<std::string> FetchTexts(std::size_t size, std::size_t total);
// The commands of a session that fetches `remote`.
std::vector<std::string> Session(const std::string& remote);

// Runs of the test build against the scripted FTP server, headless, with
// a private TMPDIR and the installer's log.
class AppRun : public ::testing::Test {
 protected:
  void SetUp() override;

  RunResult Run(std::map<std::string, std::string> env = {}, bool trace = false, std::vector<std::string> args = {});
  RunOptions Options(std::map<std::string, std::string> env = {}) const;

  // The primary serving `list` as the mirror list (none when nullopt).
  static ftptest::Site Primary(const std::optional<std::string>& list);
  static ftptest::Site Serving(const std::string& name, const std::string& content);

  // The installer's log of a started installer that has ended.
  std::string Installed() const;
  std::string InstallerLog() const;
  // The log once the installer has noted its end: a program that no longer
  // waits for the installer may end before it does (the Linux harness
  // waits for every writer of the output, the Windows installer has none).
  std::string InstallerLogOnceEnded() const;
  bool InstallerLeft() const;
  // The names in the program's private directory.
  std::set<std::string> PrivateFiles() const;
  // The SHA-256 of `content` in hex, as sha256sum gives it.
  std::string Sha256Of(const std::string& content) const;

  PortLock lock_;
  testenv::ScratchDir scratch_;
  std::string tmp_ = scratch_ / "tmp";
  std::string privateDir_;
  std::string log_ = scratch_ / "installer.log";
  std::string installer_;
};

}  // namespace apptest
