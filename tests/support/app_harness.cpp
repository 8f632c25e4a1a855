/*
 * Starts the program under test and its helper servers as Linux child processes and collects what
 * they write, for the app tests. Build() reads the program path, an optional wrapper and a
 * .settings file next to the build once, and the other helpers derive exit codes, paths and
 * expected lines from it. Program spawns the build with an environment it assembles and sends its
 * output and error streams into one pipe, which a reader thread appends to a mutex-guarded string.
 * Running and Wait reap the child, and Finish joins the reader. Xvfb, WindowManager and PyFtpd
 * start outside tools and wait, bounded by Eventually, until each one answers.
 */
#include "tests/support/app_harness.h"

#include "tests/support/hang_guard.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace apptest {

namespace {

// Reads the Linux /proc link of the running test binary. Its directory is where the default
// ftpPX_test is looked for.
std::string ExecutableDirectory() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// The pointers point into the strings and end with nullptr, as posix_spawn needs. They stay valid
// only while that vector is neither changed nor destroyed, which is why Spawn takes argv by value
// and Capture copies its argv.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts argv[0] with its output (1 and 2) on `outputFd` (or /dev/null when
// -1) and `extraFd` as descriptor 3 (when not -1).
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int outputFd, int extraFd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Standard input comes from /dev/null, so a child that reads input gets end of file at once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Xvfb's -displayfd 3 writes to this descriptor.
  if (extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
  auto args = Pointers(argv);
  auto vars = Pointers(env);
  pid_t pid = -1;
  // posix_spawnp searches PATH for args[0], so a wrapper word such as "wine" needs no full path.
  // The error is returned, not set in errno.
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), vars.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// Copies the current environ into a map, removes the unset names, then applies set, so a name in
// both lists ends up set. Entries without '=' are dropped, and the result comes out in name order.
std::vector<std::string> Environment(const std::map<std::string, std::string>& set, const std::vector<std::string>& unset) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const std::string& name : unset) vars.erase(name);
  for (const auto& [name, value] : set) vars[name] = value;
  std::vector<std::string> env;
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

// A child killed by a signal gets 128 plus the signal number, so SIGKILL gives 137. Any other
// status gives -1.
int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The pid check keeps kill away from 0 and -1, which would signal a whole process group or every
// process. waitpid then blocks until the child is reaped.
void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

// True only when a TCP connection succeeds and its first three bytes arrive within 5 seconds and
// read "220", an FTP server's ready reply.
bool Greets(const std::string& address, std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  bool greeted = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
    pollfd p{fd, POLLIN, 0};
    char buffer[4] = {};
    greeted = poll(&p, 1, 5000) == 1 && recv(fd, buffer, 3, MSG_WAITALL) == 3 && std::string(buffer, 3) == "220";
  }
  close(fd);
  return greeted;
}

}  // namespace

// The static is built once. If building it throws, for example when the .settings file is missing,
// the next call tries again. For a program "dir/ftpPX_test.exe" the settings are
// "dir/ftpPX_test.settings". Lines without '=' and unknown keys are skipped, and std::stoi throws
// on a port that is not a number.
const TestBuild& Build() {
  static const TestBuild build = [] {
    TestBuild b;
    const char* program = std::getenv("FTPPX_TEST_PROGRAM");
    // An empty FTPPX_TEST_PROGRAM counts as unset.
    b.program = program && *program ? std::string(program) : ExecutableDirectory() + "/ftpPX_test";
    const std::filesystem::path path(b.program);
    b.windows = path.extension() == ".exe";
    std::istringstream words(std::getenv("FTPPX_TEST_WRAPPER") ? std::getenv("FTPPX_TEST_WRAPPER") : "");
    for (std::string word; words >> word;) b.wrapper.push_back(word);
    // wine is set when any wrapper word's file name is exactly "wine".
    for (const std::string& word : b.wrapper) b.wine = b.wine || std::filesystem::path(word).filename() == "wine";
    const std::string settings = (path.parent_path() / path.stem()).string() + ".settings";
    std::ifstream in(settings);
    if (!in) throw std::runtime_error("no " + settings + " next to the test build");
    std::string line;
    while (std::getline(in, line)) {
      std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "FTPPX_PRIMARY_HOST") b.primary = value;
      if (key == "FTPPX_FALLBACK_HOST") b.fallback = value;
      if (key == "FTPPX_FTP_PORT") b.port = static_cast<std::uint16_t>(std::stoi(value));
      if (key == "FTPPX_ANONYMOUS_EMAIL") b.email = value;
      if (key == "FTPPX_MANUAL_INSTALL_ADDRESS") b.address = value;
      if (key == "installer") b.installer = value;
    }
    return b;
  }();
  return build;
}

// Turns an absolute Unix path into a Wine Z: drive path: "/tmp/a" becomes "Z:\tmp\a". Relative
// paths, and any path in a non-Windows build, stay as they are.
std::string ProgramPath(const std::string& path) {
  if (!Build().windows || path.empty() || path[0] != '/') return path;
  std::string drive = "Z:" + path;
  for (char& c : drive)
    if (c == '/') c = '\\';
  return drive;
}

// Under Wine only the low 8 bits of the exit code reach Linux, so 1602 is seen as 66 and 1603 as
// 67.
int Seen(int code) { return Build().wine ? code & 0xff : code; }
int UserEndedCode() { return Build().windows ? 1602 : 130; }
int NothingInstalledCode() { return Build().windows ? 1603 : 69; }
int AnotherRunCode() { return Build().windows ? 1618 : 75; }
int BadCommandLineCode() { return Build().windows ? 1639 : 64; }

std::string FailureMessage() { return "Auto-download failed. Please install Paginex from:\n\n" + Build().address; }

// Takes an exclusive flock on a file named after the FTP port, blocking until it is free, so test
// processes using the same port run one at a time. Closing the descriptor in the destructor
// releases the lock.
PortLock::PortLock() {
  std::string path = std::filesystem::temp_directory_path().string() + "/ftppx-app-test-" + std::to_string(Build().port) + ".lock";
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + path);
}

PortLock::~PortLock() {
  if (fd_ >= 0) close(fd_);
}

Program::Program(const RunOptions& options) {
  std::map<std::string, std::string> set = options.env;
  // Without DISPLAY and WAYLAND_DISPLAY the program finds no display, unless options.display sets
  // one below.
  std::vector<std::string> unset{"DISPLAY", "WAYLAND_DISPLAY", "FTPPX_TRACE_VIEW"};
  std::vector<std::string> args = options.args;
  if (Build().windows) {
    // TMPDIR stays Wine's own (its server's files live there).
    unset = {"FTPPX_TRACE_VIEW"};
    set["FTPPX_TEST_TMP"] = options.tmpdir;
    // Every value that was set is converted, so absolute paths reach the Windows program as Z:
    // paths.
    for (auto& [name, value] : set) value = ProgramPath(value);
    // /quiet goes first, before the test's own arguments, unless the run has a display or asks for
    // no quiet switch.
    if (options.display.empty() && !options.noQuietSwitch) args.insert(args.begin(), "/quiet");
  } else {
    set["TMPDIR"] = options.tmpdir;
    // The texts in English unless a test asks for a language: the runner's
    // own locale does not choose them.
    unset.insert(unset.end(), {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"});
  }
  if (!Build().windows && !options.display.empty()) {
    set["DISPLAY"] = options.display;
    set["NO_AT_BRIDGE"] = "1";
    // In a sanitizer build, the toolkit's caches that live until the
    // process ends are not counted as leaks.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    // The suppressions file is app_gtk.lsan in the installer's directory. Any LSAN_OPTIONS already
    // set is kept, joined to it with ':'.
    std::string suppressions = std::filesystem::path(Build().installer).parent_path() / "app_gtk.lsan";
    set["LSAN_OPTIONS"] = (lsan && *lsan ? std::string(lsan) + ":" : std::string()) + "suppressions=" + suppressions;
  }
  if (options.traceView) set["FTPPX_TRACE_VIEW"] = "1";
  // The installers' wait for their release has the tests' one bound.
  set["APP_INSTALLER_WAIT_MS"] = std::to_string(testsupport::kHangGuardMs);
  int pipeFds[2];
  // Both ends are close-on-exec. The duplicates made on 1 and 2 in the child are not, so the child
  // keeps only those, and the reader sees end of file once they are closed.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  try {
    // The order is the test's wrapper, then the build's wrapper, then the program, then its
    // arguments.
    std::vector<std::string> argv = options.wrapper;
    argv.insert(argv.end(), Build().wrapper.begin(), Build().wrapper.end());
    argv.push_back(Build().program);
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = Spawn(argv, Environment(set, unset), pipeFds[1]);
  } catch (...) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    throw;
  }
  // The parent's write end must go: while it is open, read never returns 0 and the reader thread
  // never ends.
  close(pipeFds[1]);
  // The reader reads until end of file or an error, retrying after EINTR. It appends under mutex_,
  // so Output can copy the text while the child is still writing.
  reader_ = std::thread([this, fd = pipeFds[0]] {
    char buffer[4096];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
  });
}

// A child still running is killed and reaped before the join, because the reader ends only at end
// of file.
Program::~Program() {
  if (!ended_) {
    kill(pid_, SIGKILL);
    Wait();
  }
  if (reader_.joinable()) reader_.join();
}

// Polls without blocking. Once the child is reaped its status is kept, and waitpid is not called
// again for that pid.
bool Program::Running() {
  if (ended_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    ended_ = true;
    status_ = status;
  }
  return !ended_;
}

int Program::Wait() {
  if (!ended_) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
    status_ = status;
  }
  return ExitCode(status_);
}

std::string Program::Output() {
  std::lock_guard lock(mutex_);
  return output_;
}

// Joining the reader after Wait ensures all output up to end of file is in output_ before it is
// copied. Output alone can return less.
std::string Program::Finish() {
  Wait();
  if (reader_.joinable()) reader_.join();
  return Output();
}

RunResult RunProgram(const RunOptions& options) {
  Program program(options);
  RunResult result;
  // A run that hangs is ended, so that the test fails instead of hanging.
  if (!Eventually([&] { return !program.Running(); })) kill(program.Pid(), SIGKILL);
  // After the SIGKILL, Wait reaps the child and gives 137.
  result.exitCode = program.Wait();
  result.output = program.Finish();
  return result;
}

// Runs argv with the test's own environment, capturing only standard output; standard error stays
// the test's. If the spawn fails, the output is empty and the status is 127.
std::string Capture(const std::vector<std::string>& argv, int* status) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> copy = argv;
  auto args = Pointers(copy);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The write end is closed before reading, so read returns 0 once the child and anything it
  // started have closed it.
  close(pipeFds[1]);
  std::string output;
  if (error == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  int waitStatus = 0;
  if (error == 0) waitpid(pid, &waitStatus, 0);
  if (status) *status = error == 0 ? ExitCode(waitStatus) : 127;
  return output;
}

// An empty string means every tool is present. Otherwise the string names the missing tool.
std::string Xvfb::Unavailable() {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/import"})
    if (access(tool, X_OK) != 0) return std::string(tool) + " is not installed (Debian packages xvfb, xdotool, imagemagick)";
  return "";
}

Xvfb::Xvfb() {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  // -displayfd 3 makes Xvfb choose a free display and write its number to descriptor 3, which
  // Spawn points at the pipe's write end.
  pid_ = Spawn({"/usr/bin/Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
               Environment({}, {}), -1, pipeFds[1]);
  close(pipeFds[1]);
  displayFd_ = pipeFds[0];
  // The number comes in a write of its own, the line end in another.
  std::string number;
  char c;
  while (read(displayFd_, &c, 1) == 1 && c != '\n') number += c;
  if (number.empty()) {
    Stop(pid_);
    throw std::runtime_error("Xvfb did not name its display");
  }
  display_ = ":" + number;
}

Xvfb::~Xvfb() {
  Stop(pid_);
  if (displayFd_ >= 0) close(displayFd_);
}

std::string WindowManager::Unavailable() {
  for (const char* tool : {"/usr/bin/openbox", "/usr/bin/xprop"})
    if (access(tool, X_OK) != 0) return std::string(tool) + " is not installed (Debian packages openbox, x11-utils)";
  return "";
}

// Openbox counts as ready once xprop shows the root window's _NET_SUPPORTING_WM_CHECK with a
// window id. If openbox exits first, the throw in the check leaves through Eventually.
WindowManager::WindowManager(const std::string& display) {
  pid_ = Spawn({"/usr/bin/openbox"}, Environment({{"DISPLAY", display}}, {}), -1);
  if (!Eventually([&] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) throw std::runtime_error("openbox ended at its start");
        return Capture({"/usr/bin/env", "DISPLAY=" + display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
                   .find("window id") != std::string::npos;
      })) {
    Stop(pid_);
    throw std::runtime_error("openbox did not start");
  }
}

WindowManager::~WindowManager() { Stop(pid_); }

std::string PyFtpd::Unavailable() {
  if (access("/usr/bin/python3", X_OK) != 0) return "/usr/bin/python3 is not installed";
  if (std::system("/usr/bin/python3 -c 'import pyftpdlib' >/dev/null 2>&1") != 0)
    return "pyftpdlib is not installed (Debian package python3-pyftpdlib)";
  return "";
}

PyFtpd::PyFtpd(const std::string& address, std::uint16_t port, const std::string& directory) {
  pid_ = Spawn({"/usr/bin/python3", "-m", "pyftpdlib", "-i", address, "-p", std::to_string(port), "-d", directory},
               Environment({}, {}), -1);
  // The server counts as ready once Greets gets its 220 reply. If it exits first, the throw in the
  // check leaves through Eventually.
  if (!Eventually([&] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) throw std::runtime_error("pyftpdlib ended at its start");
        return Greets(address, port);
      })) {
    Stop(pid_);
    throw std::runtime_error("pyftpdlib does not answer on " + address);
  }
}

PyFtpd::~PyFtpd() { Stop(pid_); }

// Checks done every 5 ms until it returns true or kHangGuardMs has passed. An exception thrown by
// done goes straight to the caller.
bool Eventually(const std::function<bool()>& done) {
  auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kHangGuardMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > guard) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A Windows program's C runtime ends the lines it writes with CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Only Windows builds lose a trailing '\r'.
    if (Build().windows && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// True for lines such as "3 of 5 loaded", which end in " loaded" and contain " of ". The size
// check rejects " loaded" alone.
bool IsProgressLine(const std::string& line) {
  return line.size() > 7 && line.compare(line.size() - 7, 7, " loaded") == 0 && line.find(" of ") != std::string::npos;
}

// Drops "[view] " trace lines and keeps only the last of consecutive progress lines, so "1 of 5
// loaded" followed by "4 of 5 loaded" becomes "4 of 5 loaded".
std::vector<std::string> Shown(const std::string& output) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(output)) {
    if (line.rfind("[view] ", 0) == 0) continue;
    if (!lines.empty() && IsProgressLine(line) && IsProgressLine(lines.back())) {
      lines.back() = line;
    } else {
      lines.push_back(line);
    }
  }
  return lines;
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<std::string> FailureLines() { return Lines(FailureMessage()); }

std::string ReasonLine(const std::string& reason) {
  // The program's name without its extension, as its title.
  return std::filesystem::path(Build().program).stem().string() + ": " + reason;
}

std::vector<std::string> FailureLines(const std::string& reason) {
  return Concat({{ReasonLine(reason)}, FailureLines()});
}

// The status texts of one fetch in order, including two "Data Transfer Complete" lines.
std::vector<std::string> FetchTexts(std::size_t size, std::size_t total) {
  return {"Connected", "DoCommand success", "Beginning Data Transfer",
          std::to_string(size) + " of " + std::to_string(total) + " loaded", "Data Transfer Complete",
          "Data Transfer Complete"};
}

// The FTP commands expected for one anonymous download of remote.
std::vector<std::string> Session(const std::string& remote) {
  return {"USER anonymous", "PASS " + Build().email, "TYPE I", "SIZE " + remote, "PASV", "RETR " + remote, "QUIT"};
}

void AppRun::SetUp() {
  std::filesystem::create_directory(tmp_);
  // On Windows the program's folder below GetTempPath's is named after the
  // user's SID: under Wine always that of its one user.
  privateDir_ = Build().windows ? tmp_ + "/ftpPX-S-1-5-21-0-0-0-1000/" : tmp_ + "/ftpPX-" + std::to_string(getuid()) + "/";
  installer_ = testenv::ReadFile(Build().installer);
}

RunOptions AppRun::Options(std::map<std::string, std::string> env) const {
  RunOptions options;
  options.tmpdir = tmp_;
  options.env = std::move(env);
  // Set after the caller's map is copied in, so it replaces any APP_INSTALLER_LOG the caller gave.
  options.env["APP_INSTALLER_LOG"] = log_;
  return options;
}

RunResult AppRun::Run(std::map<std::string, std::string> env, bool trace, std::vector<std::string> args) {
  RunOptions options = Options(std::move(env));
  options.traceView = trace;
  options.args = std::move(args);
  return RunProgram(options);
}

ftptest::Site AppRun::Primary(const std::optional<std::string>& list) {
  ftptest::Site primary;
  // With no list, the primary site serves no dlListgen.txt.
  if (list) primary.files["dlListgen.txt"] = {.content = *list};
  return primary;
}

ftptest::Site AppRun::Serving(const std::string& name, const std::string& content) {
  ftptest::Site site;
  site.files[name] = {.content = content};
  return site;
}

// The Linux installer notes its rights, the Windows one its arguments.
std::string AppRun::Installed() const {
  // Every run of a Windows test build here is unattended: the installer
  // gets the quiet arguments of the test settings, /S /NORESTART.
  if (Build().windows) return "started " + ProgramPath(privateDir_) + "px_cab.exe (3 arguments)\nended\n";
  return "started " + privateDir_ + "px_cab.exe 700\nended\n";
}
std::string AppRun::InstallerLog() const { return testenv::ReadFile(log_); }
std::string AppRun::InstallerLogOnceEnded() const {
  // Polls the log until it contains "ended\n". If the hang guard passes first, the test fails, but
  // the log is still returned.
  if (!Eventually([&] { return InstallerLog().find("ended\n") != std::string::npos; }))
    ADD_FAILURE() << "the installer had not ended when the hang guard passed";
  return InstallerLog();
}
std::string AppRun::Sha256Of(const std::string& content) const {
  const std::string file = scratch_ / "digest-input";
  testenv::WriteFile(file, content);
  // sha256sum's output begins with the 64 hex digits of the digest, which substr keeps.
  return Capture({"sha256sum", file}).substr(0, 64);
}

bool AppRun::InstallerLeft() const { return std::filesystem::exists(privateDir_ + "px_cab.exe"); }

std::set<std::string> AppRun::PrivateFiles() const {
  std::set<std::string> names;
  // Only file names are kept, and a private folder that does not exist gives an empty set.
  if (std::filesystem::exists(privateDir_))
    for (const auto& entry : std::filesystem::directory_iterator(privateDir_)) names.insert(entry.path().filename());
  return names;
}

}  // namespace apptest
