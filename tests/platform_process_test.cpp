// Starting a program and reading its exit code. The started programs are
// shell scripts on Linux and copies of this test program on Windows; the
// two platform parts follow the cases that hold on both.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/system.h"
#include "platform/window.h"
#include "tests/support/fixtures/message_pump.h"
#include "tests/support/fixtures/test_env.h"

namespace {

px::DWORD AwaitExit(std::intptr_t process) {
  px::DWORD code = px::STILL_ACTIVE;
  const bool ended = testsupport::PumpUntil([&] {
    EXPECT_TRUE(px::GetExitCodeProcess(process, code));
    return code != px::STILL_ACTIVE;
  });
  if (!ended) ADD_FAILURE() << "the program did not end before the hang guard";
  return code;
}

// Waits through the loop for `message`, posted to a window of the test when
// the process has ended; the hang guard bounds it.
class EndWatch {
 public:
  static constexpr px::UINT kEnded = px::WM_USER + 7;
  EndWatch() {
    if (!px::GetClassInfo(kClass)) px::RegisterClass({kClass, &Proc, 0});
    window_ = px::CreateHiddenWindow(kClass);
  }
  ~EndWatch() { px::DestroyWindow(window_); }
  px::HWND Window() const { return window_; }
  bool Wait() {
    return testsupport::PumpUntil([] { return posted; });
  }
  static inline bool posted = false;

 private:
  static constexpr const char* kClass = "ProcessTestEndWatch";
  static px::LRESULT Proc(px::HWND, px::UINT message, px::WPARAM, px::LPARAM) {
    if (message == kEnded) posted = true;
    return 0;
  }
  px::HWND window_ = nullptr;
};

// Each path opens to run and to read, or neither, as its case says; what is
// refused leaves a reason in errno.
template <std::size_t N>
void ExpectOpened(const std::pair<std::string, bool> (&cases)[N]) {
  for (const auto& [path, opens] : cases) {
    SCOPED_TRACE(path);
    for (auto open : {px::OpenFileToRun, px::OpenFileForReading}) {
      errno = 0;
      const px::FileHandle file = open(path);
      EXPECT_EQ(file != px::kNoFile, opens);
      if (file != px::kNoFile) px::CloseFile(file);
      if (!opens) {
        EXPECT_NE(errno, 0) << "a reason";
      }
    }
  }
}

TEST(ProcessTest, WhatCannotStartIsRefused) {
  testenv::ScratchDir dir;
  px::PROCESS_INFORMATION info;
  EXPECT_FALSE(px::CreateProcess(dir / "missing", 0, info));
  px::DWORD code = 0;
  EXPECT_FALSE(px::GetExitCodeProcess(0, code));
  EXPECT_FALSE(px::MakeOwnerExecutable(dir / "missing"));
}

// Only a plain file is opened to read or to run; what is refused leaves a
// reason in errno.
TEST(ProcessFromFileTest, OnlyAPlainFileIsOpened) {
  testenv::ScratchDir dir;
  testenv::WriteFile(dir / "plain", "#!/bin/sh\nexit 0\n");
  std::filesystem::create_directory(dir / "folder");
  const std::pair<std::string, bool> cases[] = {{dir / "plain", true}, {dir / "folder", false}, {dir / "missing", false}};
  ExpectOpened(cases);
}

}  // namespace

// ---- Linux only: scripts, modes, signals, /proc and /dev/fd.
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using px::DWORD;

// This test program doubles as a started program: with PX_PROCESS_PROBE set
// it writes its argv[0], and whether the descriptor named by
// PX_PROCESS_PROBE_FD is open in it, to that file and ends with code 42,
// before any test runs.
const bool kProbeRan = [] {
  const char* out = std::getenv("PX_PROCESS_PROBE");
  if (!out) return false;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string argv0;
  std::getline(cmdline, argv0, '\0');
  const char* fd = std::getenv("PX_PROCESS_PROBE_FD");
  const bool open = fd && ::fcntl(std::atoi(fd), F_GETFD) != -1;
  std::ofstream(out) << argv0 << "|" << (open ? "fd open" : "fd closed");
  std::_Exit(42);
}();

// Sets variables for the programs started while it lives.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(std::initializer_list<std::pair<std::string, std::string>> values) {
    for (const auto& [name, value] : values) {
      ::setenv(name.c_str(), value.c_str(), 1);
      names_.push_back(name);
    }
  }
  ~ChildEnvironment() {
    for (const auto& name : names_) ::unsetenv(name.c_str());
  }

 private:
  std::vector<std::string> names_;
};

std::string Script(const testenv::ScratchDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir / name;
  testenv::WriteFile(path, "#!/bin/sh\n" + body + "\n");
  EXPECT_TRUE(px::MakeOwnerExecutable(path));
  return path;
}

TEST(ProcessTest, ExitCodesOfFinishedPrograms) {
  testenv::ScratchDir dir;
  const std::pair<const char*, DWORD> cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"kill -TERM $$", 128 + SIGTERM}};
  for (const auto& [body, expected] : cases) {
    SCOPED_TRACE(body);
    px::PROCESS_INFORMATION info;
    ASSERT_TRUE(px::CreateProcess(Script(dir, "run.sh", body), px::NORMAL_PRIORITY_CLASS, info));
    EXPECT_GT(info.hProcess, 0);
    EXPECT_EQ(info.dwProcessId, static_cast<DWORD>(info.hProcess));
    EXPECT_EQ(AwaitExit(info.hProcess), expected);
    DWORD again = 12345;
    EXPECT_TRUE(px::GetExitCodeProcess(info.hProcess, again)) << "the code can be read again";
    EXPECT_EQ(again, expected);
    px::CloseProcess(info.hProcess);
    EXPECT_FALSE(px::GetExitCodeProcess(info.hProcess, again)) << "a closed process means nothing";
  }
}

TEST(ProcessTest, RunningProgramIsStillActiveUntilKilled) {
  testenv::ScratchDir dir;
  px::PROCESS_INFORMATION info;
  ASSERT_TRUE(px::CreateProcess(Script(dir, "wait.sh", "exec sleep 60"), 0, info));
  DWORD code = 0;
  ASSERT_TRUE(px::GetExitCodeProcess(info.hProcess, code));
  EXPECT_EQ(code, px::STILL_ACTIVE);
  ASSERT_EQ(::kill(static_cast<pid_t>(info.hProcess), SIGKILL), 0);
  EXPECT_EQ(AwaitExit(info.hProcess), 128u + SIGKILL);
}

TEST(ProcessTest, ProgramGetsItsPathAloneAndNoShell) {
  testenv::ScratchDir dir;
  // A name a shell would split and expand.
  const std::string out = dir / "out";
  const std::string path = Script(dir, "my $HOME;x.sh", "printf '%s|%s' \"$0\" \"$#\" > '" + out + "'");
  px::PROCESS_INFORMATION info;
  ASSERT_TRUE(px::CreateProcess(path, 0, info));
  ASSERT_EQ(AwaitExit(info.hProcess), 0u);
  EXPECT_EQ(testenv::ReadFile(out), path + "|0");
}

TEST(ProcessTest, WhatCannotStartIsRefusedOnPosix) {
  testenv::ScratchDir dir;
  px::PROCESS_INFORMATION info;
  const std::string notExecutable = dir / "plain.sh";
  testenv::WriteFile(notExecutable, "#!/bin/sh\nexit 0\n");
  ::chmod(notExecutable.c_str(), 0600);
  EXPECT_FALSE(px::CreateProcess(notExecutable, 0, info)) << "no execute right at all, not even for root";
  DWORD code = 0;
  EXPECT_FALSE(px::GetExitCodeProcess(::getpid(), code)) << "not a child";
}

TEST(ProcessTest, MakeOwnerExecutableGivesRightsToTheOwnerOnly) {
  testenv::ScratchDir dir;
  const std::string path = dir / "setup";
  testenv::WriteFile(path, "x");
  ::chmod(path.c_str(), 0666);
  ASSERT_TRUE(px::MakeOwnerExecutable(path));
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// A setup that starts a child and ends: its own end is seen by the loop's
// watch, but the wait lasts until the child it left running in its process
// group has ended too.
TEST(ProcessTest, SetupThatHandsOverIsWaitedForUntilItsChildEnds) {
  testenv::ScratchDir dir;
  const std::string release = dir / "release";
  const std::string out = dir / "out";
  const std::string path = Script(dir, "setup.sh",
                                  "( i=0; while [ ! -e '" + release + "' ] && [ $i -lt 3000 ]; do sleep 0.01; "
                                  "i=$((i+1)); done; echo copy > '" + out + "' ) </dev/null >/dev/null 2>&1 &\nexit 0");
  const px::FileHandle file = px::OpenFileToRun(path);
  ASSERT_NE(file, px::kNoFile);
  px::PROCESS_INFORMATION info;
  ASSERT_TRUE(px::CreateProcessFromFile(file, path, 0, info));
  px::CloseFile(file);
  EndWatch watch;
  EndWatch::posted = false;
  ASSERT_TRUE(px::WatchProcess(info.hProcess, watch.Window(), EndWatch::kEnded));
  ASSERT_TRUE(watch.Wait()) << "the setup itself ends";
  EXPECT_EQ(AwaitExit(info.hProcess), 0u);
  EXPECT_FALSE(px::ProcessEnded(info.hProcess)) << "its child still runs";
  testenv::WriteFile(release, "");
  EXPECT_TRUE(testsupport::PumpUntil([&] { return px::ProcessEnded(info.hProcess); }));
  EXPECT_EQ(testenv::ReadFile(out), "copy\n");
  px::CloseProcess(info.hProcess);
  EXPECT_TRUE(px::ProcessEnded(0)) << "nothing to ask";
}

// ---- starting the very file that was checked

// The program that starts is the one behind the open file, even when its
// name has been given to another file since it was opened (and checked).
// A script runs through /dev/fd/N; a program gets the path as argv[0] and
// does not inherit the descriptor.
TEST(ProcessFromFileTest, StartsTheOpenedFileNotWhatThePathNamesNow) {
  testenv::ScratchDir dir;
  const std::string out = dir / "out";
  const std::string path = dir / "px_cab.exe";
  const std::string impostor = Script(dir, "impostor", "echo impostor > '" + out + "'; exit 9");

  struct Case {
    const char* name;
    bool script;
  };
  for (const Case& c : {Case{"script", true}, Case{"program", false}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out);
    if (c.script) {
      testenv::WriteFile(path, "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$#\" > '" + out + "'\nexit 5\n");
    } else {
      std::filesystem::copy_file("/proc/self/exe", path, std::filesystem::copy_options::overwrite_existing);
    }
    ::chmod(path.c_str(), 0600);
    const px::FileHandle file = px::OpenFileToRun(path);
    ASSERT_NE(file, px::kNoFile);
    ASSERT_TRUE(px::MakeOwnerExecutable(file));
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // Another file takes the name after the check.
    std::filesystem::copy_file(impostor, dir / "swap", std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(::rename((dir / "swap").c_str(), path.c_str()), 0);

    const int fd = static_cast<int>(static_cast<std::intptr_t>(file));
    ChildEnvironment env{{"PX_PROCESS_PROBE", out}, {"PX_PROCESS_PROBE_FD", std::to_string(fd)}};
    px::PROCESS_INFORMATION info2;
    ASSERT_TRUE(px::CreateProcessFromFile(file, path, px::NORMAL_PRIORITY_CLASS, info2));
    EXPECT_TRUE(px::CloseFile(file));
    if (c.script) {
      EXPECT_EQ(AwaitExit(info2.hProcess), 5u);
      EXPECT_EQ(testenv::ReadFile(out), "/dev/fd/" + std::to_string(fd) + "|0");
    } else {
      EXPECT_EQ(AwaitExit(info2.hProcess), 42u);
      EXPECT_EQ(testenv::ReadFile(out), path + "|fd closed");
    }
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
  }
}

// What cannot be opened to run: nothing behind a link or a name that is no
// plain file of ours is opened, and nothing waits for a FIFO's writer.
TEST(ProcessFromFileTest, OnlyAPlainFileOfOursIsOpenedToRun) {
  testenv::ScratchDir dir;
  testenv::WriteFile(dir / "plain", "#!/bin/sh\nexit 0\n");
  ::symlink((dir / "plain").c_str(), (dir / "link").c_str());
  ::symlink((dir / "missing").c_str(), (dir / "dangling").c_str());
  ::mkfifo((dir / "fifo").c_str(), 0700);
  const std::pair<std::string, bool> cases[] = {
      {dir / "link", false}, {dir / "dangling", false}, {dir / "fifo", false},
  };
  ExpectOpened(cases);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((dir / "plain").c_str(), 65534, 65534), 0);
    EXPECT_EQ(px::OpenFileToRun(dir / "plain"), px::kNoFile) << "another user's file";
    const px::FileHandle file = px::OpenFileForReading(dir / "plain");
    EXPECT_NE(file, px::kNoFile) << "reading does not care whose it is";
    px::CloseFile(file);
  }
}

TEST(ProcessFromFileTest, WhatCannotStartIsRefused) {
  testenv::ScratchDir dir;
  px::PROCESS_INFORMATION info;
  EXPECT_FALSE(px::CreateProcessFromFile(px::kNoFile, dir / "none", 0, info));
  EXPECT_FALSE(px::MakeOwnerExecutable(px::kNoFile));
  const struct {
    const char* name;
    std::string content;
    mode_t mode;
    int error;  // the reason left in errno
  } cases[] = {
      {"no execute right", "#!/bin/sh\nexit 0\n", 0600, EACCES},
      {"no such interpreter", "#!/nonexistent/shell\nexit 0\n", 0700, ENOENT},
      {"neither program nor script", std::string("\x01\x02garbage", 9), 0700, ENOEXEC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "setup";
    testenv::WriteFile(path, c.content);
    ::chmod(path.c_str(), c.mode);
    const px::FileHandle file = px::OpenFileToRun(path);
    ASSERT_NE(file, px::kNoFile);
    errno = 0;
    EXPECT_FALSE(px::CreateProcessFromFile(file, path, 0, info));
    EXPECT_EQ(errno, c.error);
    px::CloseFile(file);
  }
}

}  // namespace

#else
// ---- Windows only: the started programs are copies of this test program.
#include "platform/win32/test_seams.h"

#include <objbase.h>

#include <shellapi.h>

namespace {

std::string Utf8(const std::wstring& wide) {
  const std::u8string text = std::filesystem::path(wide).u8string();
  return std::string(text.begin(), text.end());
}

// This test program doubles as a started program: with PX_PROCESS_PROBE set
// it writes the path it runs from and its whole command line to that file,
// waits for the file PX_PROCESS_PROBE_WAIT (when set) to appear, and ends
// with the code PX_PROCESS_PROBE_EXIT (42 when not set), before any test
// runs. With PX_PROCESS_PROBE_HANDOVER set it is a setup that hands over:
// it starts a copy of itself (the copy does the above) and ends at once.
const bool kProbeRan = [] {
  const char* out = std::getenv("PX_PROCESS_PROBE");
  if (!out) return false;
  wchar_t module[32768];
  const DWORD length = ::GetModuleFileNameW(nullptr, module, 32768);
  if (std::getenv("PX_PROCESS_PROBE_HANDOVER")) {
    ::SetEnvironmentVariableW(L"PX_PROCESS_PROBE_HANDOVER", nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ::PROCESS_INFORMATION copy{};
    std::wstring commandLine = L"\"" + std::wstring(module, length) + L"\"";
    if (!::CreateProcessW(module, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &copy))
      std::_Exit(3);
    std::_Exit(0);
  }
  std::ofstream(std::filesystem::u8path(out), std::ios::binary)
      << Utf8(std::wstring(module, length)) << "|" << Utf8(::GetCommandLineW());
  if (const char* release = std::getenv("PX_PROCESS_PROBE_WAIT")) {
    // Bounded, so that a test that failed before releasing it leaves no
    // program behind.
    for (int i = 0; i < 3000 && !std::filesystem::exists(std::filesystem::u8path(release)); ++i) ::Sleep(20);
  }
  const char* code = std::getenv("PX_PROCESS_PROBE_EXIT");
  std::_Exit(code ? static_cast<int>(std::strtoul(code, nullptr, 10)) : 42);
}();

// Sets variables for the programs started while it lives.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(std::initializer_list<std::pair<std::string, std::string>> values) {
    for (const auto& [name, value] : values) {
      ::SetEnvironmentVariableW(std::filesystem::u8path(name).wstring().c_str(),
                                std::filesystem::u8path(value).wstring().c_str());
      names_.push_back(name);
    }
  }
  ~ChildEnvironment() {
    for (const auto& name : names_) ::SetEnvironmentVariableW(std::filesystem::u8path(name).wstring().c_str(), nullptr);
  }

 private:
  std::vector<std::string> names_;
};

std::filesystem::path OwnProgram() {
  wchar_t module[32768];
  const DWORD length = ::GetModuleFileNameW(nullptr, module, 32768);
  return std::wstring(module, length);
}

// A copy of this program at `path` (UTF-8 names allowed).
std::string Probe(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::copy_file(OwnProgram(), path, std::filesystem::copy_options::overwrite_existing);
  return Utf8(path.wstring());
}

std::string ReadUtf8(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A start as the program makes it: the file at `path` opened to run, the
// process started from it, the file closed again; `error` is errno as the
// start left it.
struct FileStart {
  bool opened = false;
  bool started = false;
  int error = 0;
  px::PROCESS_INFORMATION info;
};
FileStart StartFromFile(const std::string& path, px::DWORD creationFlags, const px::TStartDetails& details = {}) {
  FileStart start;
  const px::FileHandle file = px::OpenFileToRun(path);
  start.opened = file != px::kNoFile;
  if (!start.opened) return start;
  errno = 0;
  start.started = px::CreateProcessFromFile(file, path, creationFlags, details, start.info);
  start.error = errno;
  EXPECT_TRUE(px::CloseFile(file));
  return start;
}

TEST(WindowsProcessTest, ExitCodesOfFinishedPrograms) {
  testenv::ScratchDir dir;
  const std::string program = Probe(std::filesystem::path(dir.Path()) / "probe.exe");
  for (const char* code : {"0", "7", "255", "3221225477"}) {
    SCOPED_TRACE(code);
    ChildEnvironment env{{"PX_PROCESS_PROBE", dir / "out"}, {"PX_PROCESS_PROBE_EXIT", code}};
    px::PROCESS_INFORMATION info;
    ASSERT_TRUE(px::CreateProcess(program, px::NORMAL_PRIORITY_CLASS, info));
    EXPECT_NE(info.hProcess, 0);
    EXPECT_NE(info.dwProcessId, 0u);
    const auto expected = static_cast<px::DWORD>(std::stoul(code));
    EXPECT_EQ(AwaitExit(info.hProcess), expected);
    px::DWORD again = 12345;
    EXPECT_TRUE(px::GetExitCodeProcess(info.hProcess, again)) << "the code can be read again";
    EXPECT_EQ(again, expected);
    px::CloseProcess(info.hProcess);
    EXPECT_FALSE(px::GetExitCodeProcess(info.hProcess, again)) << "a closed process means nothing";
  }
}

TEST(WindowsProcessTest, RunningProgramIsStillActiveUntilItEnds) {
  testenv::ScratchDir dir;
  const std::string release = dir / "release";
  ChildEnvironment env{{"PX_PROCESS_PROBE", dir / "out"}, {"PX_PROCESS_PROBE_WAIT", release}};
  px::PROCESS_INFORMATION info;
  ASSERT_TRUE(px::CreateProcess(Probe(std::filesystem::path(dir.Path()) / "probe.exe"), 0, info));
  px::DWORD code = 0;
  ASSERT_TRUE(px::GetExitCodeProcess(info.hProcess, code));
  EXPECT_EQ(code, px::STILL_ACTIVE);
  testenv::WriteFile(release, "");
  EXPECT_EQ(AwaitExit(info.hProcess), 42u);
}

// The path is the application name and, quoted, the whole command line: a
// path with a space starts that program, not the one named by the part
// before the space ("my.exe" beside "my prog.exe"); names outside the ANSI
// code page work.
TEST(WindowsProcessTest, PathWithASpaceStartsThatProgram) {
  testenv::ScratchDir dir;
  const std::filesystem::path base = std::filesystem::path(dir.Path()) / u8"Пример 例";
  const std::string out = dir / "out";
  for (const char* name : {"my prog.exe", "setup"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove(out);
    Probe(base / "my.exe");
    const std::string path = Probe(base / name);
    ChildEnvironment env{{"PX_PROCESS_PROBE", out}};
    px::PROCESS_INFORMATION info;
    ASSERT_TRUE(px::CreateProcess(path, 0, info));
    EXPECT_EQ(AwaitExit(info.hProcess), 42u);
    EXPECT_EQ(ReadUtf8(out), path + "|\"" + path + "\"");
  }
}

// While a file is open to run, no one may write, rename or delete it
// (reading stays possible); afterwards everything can. The program started
// from it is that file, and a path that leads to another file is refused.
TEST(WindowsProcessTest, FileOpenToRunCannotBeReplaced) {
  testenv::ScratchDir dir;
  const std::string path = Probe(std::filesystem::path(dir.Path()) / "px_cab.exe");
  const std::string other = Probe(std::filesystem::path(dir.Path()) / "other.exe");
  const px::FileHandle file = px::OpenFileToRun(path);
  ASSERT_NE(file, px::kNoFile);
  ASSERT_TRUE(px::MakeOwnerExecutable(file));

  EXPECT_FALSE(std::ofstream(path, std::ios::binary | std::ios::app)) << "written";
  std::error_code error;
  std::filesystem::rename(path, dir / "moved.exe", error);
  EXPECT_TRUE(error) << "renamed";
  std::filesystem::copy_file(other, path, std::filesystem::copy_options::overwrite_existing, error);
  EXPECT_TRUE(error) << "replaced";
  EXPECT_FALSE(px::DeleteFile(path)) << "deleted";
  EXPECT_FALSE(testenv::ReadFile(path).empty()) << "reading stays possible";

  const std::string out = dir / "out";
  ChildEnvironment env{{"PX_PROCESS_PROBE", out}};
  px::PROCESS_INFORMATION info;
  errno = 0;
  EXPECT_FALSE(px::CreateProcessFromFile(file, other, 0, info)) << "another file under the path";
  EXPECT_EQ(errno, ENOENT);
  ASSERT_TRUE(px::CreateProcessFromFile(file, path, px::NORMAL_PRIORITY_CLASS, info));
  EXPECT_TRUE(px::CloseFile(file));
  EXPECT_EQ(AwaitExit(info.hProcess), 42u);
  EXPECT_EQ(ReadUtf8(out), path + "|\"" + path + "\"");
  EXPECT_TRUE(px::DeleteFile(path)) << "once closed and ended";
}

// An installer may end with 259, the number of STILL_ACTIVE: its end is its
// handle's state, which the loop watches, not its exit code.
TEST(WindowsProcessTest, ProgramEndingWith259HasEnded) {
  testenv::ScratchDir dir;
  const std::string release = dir / "release";
  ChildEnvironment env{{"PX_PROCESS_PROBE", dir / "out"}, {"PX_PROCESS_PROBE_EXIT", "259"},
                       {"PX_PROCESS_PROBE_WAIT", release}};
  px::PROCESS_INFORMATION info;
  ASSERT_TRUE(px::CreateProcess(Probe(std::filesystem::path(dir.Path()) / "probe.exe"), 0, info));
  EndWatch watch;
  EndWatch::posted = false;
  ASSERT_TRUE(px::WatchProcess(info.hProcess, watch.Window(), EndWatch::kEnded));
  EXPECT_FALSE(px::ProcessEnded(info.hProcess));
  EXPECT_TRUE(testsupport::PumpPostedMessages());
  EXPECT_FALSE(EndWatch::posted) << "posted while it runs";
  testenv::WriteFile(release, "");
  ASSERT_TRUE(watch.Wait()) << "the loop saw the end";
  EXPECT_TRUE(px::ProcessEnded(info.hProcess));
  px::DWORD code = 0;
  EXPECT_TRUE(px::GetExitCodeProcess(info.hProcess, code));
  EXPECT_EQ(code, px::STILL_ACTIVE) << "the exit code says nothing of the end";
  px::CloseProcess(info.hProcess);
  EXPECT_TRUE(px::ProcessEnded(0)) << "nothing to ask";
}

// A setup that starts a copy of itself and ends: the wait lasts until the
// copy has ended too, and the file can then be deleted. Started normally,
// both are in the started program's job. Started elevated through the
// consent prompt, it cannot be put in a job by a program that is not
// elevated; its descendants are then found by their parent and waited
// for. Wine runs everything elevated: the seam starts it through the
// shell and leaves it outside a job.
TEST(WindowsProcessTest, SetupThatHandsOverIsWaitedForUntilTheCopyEnds) {
  for (const bool elevated : {false, true}) {
    SCOPED_TRACE(elevated ? "elevated, outside a job" : "in its job");
    testenv::ScratchDir dir;
    const std::string release = dir / "release";
    const std::string out = dir / "out";
    const std::string path = Probe(std::filesystem::path(dir.Path()) / "px_cab.exe");
    ChildEnvironment env{{"PX_PROCESS_PROBE", out}, {"PX_PROCESS_PROBE_HANDOVER", "1"}, {"PX_PROCESS_PROBE_WAIT", release}};
    px::win32::startSeam = {};
    px::win32::startSeam.elevationRequired = elevated;
    px::win32::startSeam.noJob = elevated;
    const FileStart start = StartFromFile(path, 0);
    ASSERT_TRUE(start.opened);
    const px::PROCESS_INFORMATION& info = start.info;
    const int shellCalls = px::win32::startSeam.shellExecuteCalls;
    ASSERT_TRUE(start.started);
    EXPECT_EQ(shellCalls, elevated ? 1 : 0);
    EndWatch watch;
    EndWatch::posted = false;
    ASSERT_TRUE(px::WatchProcess(info.hProcess, watch.Window(), EndWatch::kEnded));
    ASSERT_TRUE(watch.Wait()) << "the setup itself ends";
    px::DWORD code = 1;
    EXPECT_TRUE(px::GetExitCodeProcess(info.hProcess, code));
    EXPECT_EQ(code, 0u) << "the setup started its copy";
    ASSERT_TRUE(testsupport::PumpUntil([&] { return std::filesystem::exists(std::filesystem::u8path(out)); }));
    EXPECT_FALSE(px::ProcessEnded(info.hProcess)) << "its copy still runs";
    testenv::WriteFile(release, "");
    EXPECT_TRUE(testsupport::PumpUntil([&] { return px::ProcessEnded(info.hProcess); }));
    px::win32::startSeam = {};
    px::CloseProcess(info.hProcess);
    EXPECT_TRUE(px::DeleteFile(path)) << "no process holds it any more";
  }
}

// Wine runs every program elevated, so CreateProcessW never answers 740
// there: the seam makes it answer so, as Windows does for a program that
// asks for administrator rights. The start then goes through the shell's
// "runas" (real under Wine, which starts the program), waiting for the
// consent prompt's answer and keeping the process handle; a declined
// prompt (1223, through the seam too) leaves ECANCELED. A program that
// needs no rights never reaches the shell. Either way the program gets the
// same arguments after its name.
TEST(WindowsProcessTest, ProgramThatNeedsAdministratorRightsGoesThroughTheConsentPrompt) {
  testenv::ScratchDir dir;
  const std::string out = dir / "out";
  const std::string path = Probe(std::filesystem::path(dir.Path()) / "px_cab.exe");
  ChildEnvironment env{{"PX_PROCESS_PROBE", out}};
  struct Case {
    const char* name;
    bool elevationRequired;
    DWORD shellError;
    bool starts;
  };
  for (const Case& c : {Case{"no rights needed", false, 0, true}, Case{"consent given", true, 0, true},
                        Case{"consent declined", true, ERROR_CANCELLED, false}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(std::filesystem::u8path(out));
    px::win32::startSeam = {};
    px::win32::startSeam.elevationRequired = c.elevationRequired;
    px::win32::startSeam.shellExecuteError = c.shellError;
    px::TStartDetails details;
    details.ArgumentsText = "/S /D=C:\\Program Files\\x";
    const FileStart start = StartFromFile(path, px::NORMAL_PRIORITY_CLASS, details);
    ASSERT_TRUE(start.opened);
    const px::PROCESS_INFORMATION& info = start.info;
    const px::win32::StartSeam seen = px::win32::startSeam;
    px::win32::startSeam = {};
    EXPECT_EQ(seen.createProcessCalls, 1) << "CreateProcessW first";
    EXPECT_EQ(seen.shellExecuteCalls, c.elevationRequired ? 1 : 0);
    if (c.elevationRequired) {
      EXPECT_EQ(std::wstring(seen.shellExecuteVerb ? seen.shellExecuteVerb : L""), L"runas");
      EXPECT_EQ(seen.shellExecuteMask & (SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC),
                static_cast<ULONG>(SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC));
      EXPECT_EQ(Utf8(seen.shellExecuteParameters), details.ArgumentsText);
    }
    ASSERT_EQ(start.started, c.starts);
    if (!start.started) {
      EXPECT_EQ(start.error, ECANCELED);
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(out))) << "nothing ran";
      continue;
    }
    EXPECT_TRUE(testsupport::PumpUntil([&] { return px::ProcessEnded(info.hProcess); }));
    EXPECT_EQ(AwaitExit(info.hProcess), 42u);
    const std::string probed = ReadUtf8(out);
    EXPECT_EQ(probed.substr(0, path.size()), path);
    EXPECT_TRUE(probed.ends_with(" " + details.ArgumentsText)) << probed;
    px::CloseProcess(info.hProcess);
  }
}

// A start that the system blocks keeps the Windows error's number and
// system text for the reason line: AppLocker or Software Restriction
// Policies (1260), Defender (225), a denied elevation (5). Wine blocks
// nothing: the seam makes CreateProcessW answer so.
TEST(WindowsProcessTest, BlockedStartKeepsTheWindowsError) {
  testenv::ScratchDir dir;
  const std::string path = Probe(std::filesystem::path(dir.Path()) / "px_cab.exe");
  for (const DWORD error : {1260u, 225u, 5u}) {
    SCOPED_TRACE(error);
    px::win32::startSeam = {};
    px::win32::startSeam.createProcessError = error;
    const FileStart start = StartFromFile(path, px::NORMAL_PRIORITY_CLASS);
    ASSERT_TRUE(start.opened);
    px::win32::startSeam = {};
    EXPECT_FALSE(start.started);
    EXPECT_EQ(px::ErrorText(start.error),
              px::win32::SystemErrorText(error) + " (Windows error " + std::to_string(error) + ")");
    // A later failure of the C library's own is told as before.
    errno = ENOENT;
    EXPECT_EQ(px::ErrorText(ENOENT), std::generic_category().message(ENOENT));
  }
}

// The consent prompt is waited for on a thread of its own, with COM
// initialised there (apartment-threaded) as ShellExecuteEx asks; the
// window's thread meanwhile dispatches what is posted to its windows, so
// they stay live. Wine has no prompt: the seam runs on the shell call's
// thread where the prompt would be up, posts to a window of this thread
// and waits (bounded) until it was handled.
::HANDLE postedHandled = nullptr;  // an event the window's procedure sets
LRESULT CALLBACK NotingProcedure(::HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP + 7) ::SetEvent(postedHandled);
  return ::DefWindowProcW(window, message, wParam, lParam);
}

TEST(WindowsProcessTest, ConsentPromptLeavesTheWindowsLive) {
  testenv::ScratchDir dir;
  const std::string out = dir / "out";
  const std::string path = Probe(std::filesystem::path(dir.Path()) / "px_cab.exe");
  ChildEnvironment env{{"PX_PROCESS_PROBE", out}};
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = NotingProcedure;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"ftpPXPromptTestWindow";
  ::RegisterClassW(&windowClass);
  ::HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  postedHandled = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(postedHandled, nullptr);
  for (const DWORD answer : {DWORD{0}, DWORD{ERROR_CANCELLED}}) {
    SCOPED_TRACE(answer == 0 ? "consent given" : "consent declined");
    std::filesystem::remove(std::filesystem::u8path(out));
    ::ResetEvent(postedHandled);
    bool handledDuringPrompt = false;
    HRESULT apartment = S_OK;
    px::win32::startSeam = {};
    px::win32::startSeam.elevationRequired = true;
    px::win32::startSeam.shellExecuteError = answer;
    px::win32::promptSeam = [&] {
      // Another model than the thread's own is refused: COM is initialised.
      apartment = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      if (SUCCEEDED(apartment)) ::CoUninitialize();
      ::PostMessageW(window, WM_APP + 7, 0, 0);
      handledDuringPrompt = ::WaitForSingleObject(postedHandled, testsupport::kHangGuardMs) == WAIT_OBJECT_0;
    };
    const FileStart start = StartFromFile(path, px::NORMAL_PRIORITY_CLASS);
    ASSERT_TRUE(start.opened);
    px::win32::startSeam = {};
    EXPECT_TRUE(handledDuringPrompt) << "the window's thread dispatched while the prompt was up";
    EXPECT_EQ(apartment, RPC_E_CHANGED_MODE) << "COM initialised apartment-threaded on the prompt's thread";
    EXPECT_EQ(start.started, answer == 0);
    if (!start.started) {
      EXPECT_EQ(start.error, ECANCELED);
      continue;
    }
    EXPECT_TRUE(testsupport::PumpUntil([&] { return px::ProcessEnded(start.info.hProcess); }));
    px::CloseProcess(start.info.hProcess);
  }
  ::DestroyWindow(window);
  ::CloseHandle(postedHandled);
}

}  // namespace

#endif  // _WIN32
