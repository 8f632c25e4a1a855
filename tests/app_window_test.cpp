// The program's window on a real X server (Xvfb, started by the test): its
// caption and size, a screenshot kept as an artifact, the Cancel button
// during a stalled download, and a message box that waits for the user;
// under a window manager (openbox), the keys that press Cancel and the
// close box; a second run that brings the first one's window forward (and
// the channel it asks through), and the session's end while a server is
// silent.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixtures/app_harness.h"
#include "tests/support/fixtures/ftp_script_server.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using apptest::Build;
using ftptest::FtpScriptServer;
using ftptest::Site;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class AppWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = apptest::Xvfb::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    xvfb_ = std::make_unique<apptest::Xvfb>();
    std::filesystem::create_directory(tmp_);
  }

  std::string X(std::vector<std::string> argv, int* status = nullptr) const {
    argv.insert(argv.begin(), {"/usr/bin/env", "DISPLAY=" + xvfb_->Display()});
    return apptest::Capture(argv, status);
  }

  // The visible windows whose name is `name`.
  std::vector<std::string> Windows(const std::string& name) const {
    return apptest::Lines(X({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"}));
  }

  Geometry GeometryOf(const std::string& window) const {
    Geometry g;
    for (const std::string& line : apptest::Lines(X({"xdotool", "getwindowgeometry", "--shell", window}))) {
      std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      int value = std::stoi(line.substr(eq + 1));
      std::string key = line.substr(0, eq);
      if (key == "X") g.x = value;
      if (key == "Y") g.y = value;
      if (key == "WIDTH") g.width = value;
      if (key == "HEIGHT") g.height = value;
    }
    return g;
  }

  // The time of the last input event the window's program has handled, as
  // its toolkit stamps it on the window; empty before the first.
  std::string UserTime(const std::string& window) const {
    const std::string line = X({"xprop", "-id", window, "_NET_WM_USER_TIME"});
    return line.find('=') == std::string::npos ? std::string() : line.substr(line.find('='));
  }

  void Click(int x, int y) const {
    X({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  }

  std::unique_ptr<apptest::Program> Start(std::map<std::string, std::string> env = {},
                                          std::vector<std::string> args = {}) const {
    apptest::RunOptions options;
    options.tmpdir = tmp_;
    options.display = xvfb_->Display();
    options.env = std::move(env);
    options.args = std::move(args);
    return std::make_unique<apptest::Program>(options);
  }

  // The absolute place and size of a window, or of its manager's frame
  // (the window's parent) with `frame`.
  Geometry Absolute(const std::string& window, bool frame = false) const {
    std::string id = window;
    if (frame) {
      for (const std::string& line : apptest::Lines(X({"xwininfo", "-children", "-id", window})))
        if (std::size_t at = line.find("Parent window id: "); at != std::string::npos) id = line.substr(at + 18, line.find(' ', at + 18) - at - 18);
    }
    Geometry g;
    for (const std::string& line : apptest::Lines(X({"xwininfo", "-id", id}))) {
      auto value = [&](const std::string& key, int& field) {
        if (std::size_t at = line.find(key); at != std::string::npos) field = std::stoi(line.substr(at + key.size()));
      };
      value("Absolute upper-left X:", g.x);
      value("Absolute upper-left Y:", g.y);
      value("Width:", g.width);
      value("Height:", g.height);
    }
    return g;
  }

  // The title of the program's message boxes: its file name.
  static std::string BoxTitle() { return std::filesystem::path(Build().program).filename(); }

  struct Ending {
    bool ended = false;                // the program ended by itself
    std::vector<std::string> windows;  // the named windows seen meanwhile
  };
  // Waits, with the hang guard as the only bound, until the program has
  // ended by itself, and notes every visible window with one of the names
  // while it runs: a dead program has no windows, so they are looked for
  // before it ends. A box that waited for its OK would keep the run going.
  Ending AwaitEnd(apptest::Program& program, const std::vector<std::string>& names) const {
    Ending ending;
    ending.ended = apptest::Eventually([&] {
      for (const std::string& name : names)
        for (const std::string& window : Windows(name))
          if (std::find(ending.windows.begin(), ending.windows.end(), window) == ending.windows.end())
            ending.windows.push_back(window);
      return !program.Running();
    });
    return ending;
  }

  // Starts openbox on the display (a case checks that it is installed).
  void StartWindowManager() { manager_ = std::make_unique<apptest::WindowManager>(xvfb_->Display()); }

  std::string Artifacts() const {
    std::string artifacts = std::filesystem::path(Build().program).parent_path().parent_path() / "artifacts";
    std::filesystem::create_directories(artifacts);
    return artifacts;
  }

  apptest::PortLock lock_;
  std::unique_ptr<apptest::WindowManager> manager_;
  testenv::ScratchDir scratch_;
  std::unique_ptr<apptest::Xvfb> xvfb_;
  std::string tmp_ = scratch_ / "tmp";
  std::string installerPath_ = tmp_ + "/ftpPX-" + std::to_string(getuid()) + "/px_cab.exe";
};

TEST_F(AppWindow, CancelDuringAStalledDownloadEndsTheRunAtOnce) {
  Site primary;
  primary.files["dlListgen.txt"] = {.content = "127.0.0.4 setup.exe\n"};
  Site mirror;
  // The mirror sends part of the installer and then nothing more.
  mirror.files["setup.exe"] = {.content = std::string(1 << 20, 'p'), .sendLimit = 70000,
                               .ending = ftptest::ServedFile::Ending::Stall};
  FtpScriptServer server({{Build().primary, primary}, {"127.0.0.4", mirror}}, Build().port);
  // With a window no wait has a time limit, however short the bound of an
  // unattended run: only Cancel ends the stall.
  auto program = Start({{"FTPPX_TIMEOUT_MS", "1"}});

  ASSERT_TRUE(apptest::Eventually([&] {
    return std::filesystem::exists(installerPath_) && std::filesystem::file_size(installerPath_) == 70000;
  }));
  // The window may map after the file has its bytes: waited for as the file.
  std::vector<std::string> windows;
  ASSERT_TRUE(apptest::Eventually([&] { return (windows = Windows("Paginex Download")).size() == 1; }))
      << "no window; the program wrote: " << program->Output();
  Geometry window = GeometryOf(windows[0]);
  EXPECT_EQ(window.width, 256);
  EXPECT_EQ(window.height, 159);
  // Centred on the 1024 x 768 screen.
  EXPECT_EQ(window.x, (1024 - 256) / 2);
  EXPECT_EQ(window.y, (768 - 159) / 2);

  std::string artifacts = std::filesystem::path(Build().program).parent_path().parent_path() / "artifacts";
  std::filesystem::create_directories(artifacts);
  int status = -1;
  X({"import", "-window", "root", artifacts + "/ftppx-window.png"}, &status);
  EXPECT_EQ(status, 0);

  // Cancel sits at 92, 69 with a size of 75 x 25 in the client area.
  Click(window.x + 92 + 37, window.y + 69 + 12);
  const Ending ending = AwaitEnd(*program, {BoxTitle()});
  ASSERT_TRUE(ending.ended) << "the run goes on after Cancel";
  EXPECT_EQ(program->Wait(), apptest::Seen(apptest::UserEndedCode()));
  // No message box, and what was downloaded stays.
  EXPECT_EQ(ending.windows, std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::exists(installerPath_));
  EXPECT_EQ(std::filesystem::file_size(installerPath_), 70000u);
  // At once: the server was asked for nothing after the download, and the
  // control connection was closed without QUIT.
  server.WaitUntilIdle();
  std::vector<std::string> transcript = server.Transcript("127.0.0.4");
  ASSERT_FALSE(transcript.empty());
  EXPECT_EQ(transcript.back(), "RETR setup.exe");
  EXPECT_EQ(server.Sessions("127.0.0.4"), 1);
}

// Cancel during the second try ends the run at once: no box, no further
// try, and the control connection closes without QUIT.
TEST_F(AppWindow, CancelDuringTheSecondTry) {
  Site primary;
  primary.files["dlListgen.txt"] = {.content = "127.0.0.4 setup.exe\n"};
  Site fallback;
  fallback.files["px_cab120.exe"] = {.content = std::string(1 << 20, 'p'), .sendLimit = 70000,
                                     .ending = ftptest::ServedFile::Ending::Stall};
  // The mirror refuses the installer; the fallback stalls.
  FtpScriptServer server({{Build().primary, primary}, {"127.0.0.4", Site{}}, {Build().fallback, fallback}},
                         Build().port);
  auto program = Start();
  ASSERT_TRUE(apptest::Eventually([&] {
    return std::filesystem::exists(installerPath_) && std::filesystem::file_size(installerPath_) == 70000;
  })) << program->Output();
  // The mirror's failure showed no box.
  EXPECT_TRUE(Windows(BoxTitle()).empty());
  std::vector<std::string> windows = Windows("Paginex Download");
  ASSERT_EQ(windows.size(), 1u);
  Geometry window = GeometryOf(windows[0]);
  Click(window.x + 92 + 37, window.y + 69 + 12);
  const Ending ending = AwaitEnd(*program, {BoxTitle()});
  ASSERT_TRUE(ending.ended) << "the run goes on after Cancel";
  EXPECT_EQ(program->Wait(), apptest::Seen(apptest::UserEndedCode()));
  EXPECT_EQ(ending.windows, std::vector<std::string>{});
  server.WaitUntilIdle();
  EXPECT_EQ(server.Sessions("127.0.0.4"), 1);
  EXPECT_EQ(server.Transcript(Build().fallback).back(), "RETR px_cab120.exe");
  EXPECT_EQ(server.Sessions(Build().fallback), 1);
}

// The unattended switch runs without a window although a display is there:
// the texts go to standard error, and no window or box ever waits.
TEST_F(AppWindow, UnattendedSwitchRunsWithoutAWindow) {
  for (const char* unattended : {"--unattended", "/quiet"}) {
    SCOPED_TRACE(unattended);
    Site primary;
    primary.files["dlListgen.txt"] = {.content = "127.0.0.4 setup.exe\n"};
    // The mirror refuses the installer: a window run would wait for the OK
    // of the failure message.
    FtpScriptServer server({{Build().primary, primary}, {"127.0.0.4", Site{}}, {Build().fallback, Site{}}}, Build().port);
    auto program = Start({}, {unattended});
    // A window run would wait for the OK of its message box.
    const Ending ending = AwaitEnd(*program, {"Paginex Download", BoxTitle()});
    ASSERT_TRUE(ending.ended) << "waits: " << program->Output();
    EXPECT_EQ(ending.windows, std::vector<std::string>{});
    EXPECT_EQ(program->Wait(), apptest::Seen(apptest::NothingInstalledCode()));
    std::vector<std::string> shown = apptest::Shown(program->Finish());
    EXPECT_EQ(shown, apptest::Concat({{"Disconnected", "Connected", "DoCommand success",
                                       apptest::ReasonLine("127.0.0.4: 550 Failed to open file."), "Disconnected",
                                       "Trying another server", "Connected", "DoCommand success"},
                                      apptest::FailureLines(Build().fallback + ": 550 Failed to open file.")}));
  }
}

// Message boxes are modal dialogs titled with the program's name that wait
// for their OK, until the run's end has been asked for; the later failures
// of the run close theirs at once.
TEST_F(AppWindow, MessageBoxesWaitForTheirOk) {
  struct Case {
    const char* name;
    bool servers;      // the primary serves a list naming a mirror without the installer
    std::size_t boxes;  // that wait for the user
  };
  const std::vector<Case> cases{
      {"installer missing on the mirror and the fallback: the failure message", true, 1},
      {"both hosts down: the connection message, then the failure message", false, 2},
  };
  const std::string title = BoxTitle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site primary;
    primary.files["dlListgen.txt"] = {.content = "127.0.0.4 setup.exe\n"};
    std::map<std::string, Site> sites{{"127.0.0.9", Site{}}};
    // The mirror's failed try shows nothing; the fallback's is the last.
    if (c.servers) sites = {{Build().primary, primary}, {"127.0.0.4", Site{}}, {Build().fallback, Site{}}};
    FtpScriptServer server(sites, Build().port);
    auto program = Start();

    std::vector<std::string> answered;
    for (;;) {
      std::vector<std::string> boxes;
      ASSERT_TRUE(apptest::Eventually([&] {
        boxes.clear();
        for (const std::string& box : Windows(title))
          if (std::find(answered.begin(), answered.end(), box) == answered.end()) boxes.push_back(box);
        return !boxes.empty() || !program->Running();
      }));
      if (boxes.empty()) break;
      ASSERT_EQ(boxes.size(), 1u);
      // The box waits: once the program has handled an input event given to
      // the box (a Shift press, which GTK stamps on the window as
      // _NET_WM_USER_TIME), it is still there, unanswered.
      const std::string stamped = UserTime(boxes[0]);
      X({"xdotool", "windowfocus", "--sync", boxes[0]});
      X({"xdotool", "key", "shift"});
      EXPECT_TRUE(apptest::Eventually([&] { return UserTime(boxes[0]) != stamped; }));
      EXPECT_TRUE(program->Running());
      EXPECT_EQ(Windows(title), boxes);
      EXPECT_EQ(apptest::Lines(X({"xdotool", "getwindowname", boxes[0]})), std::vector<std::string>{title});
      Geometry box = GeometryOf(boxes[0]);
      Click(box.x + box.width / 2, box.y + box.height - 17);
      answered.push_back(boxes[0]);
    }
    EXPECT_EQ(program->Wait(), apptest::Seen(apptest::NothingInstalledCode())) << program->Finish();
    EXPECT_EQ(answered.size(), c.boxes);
  }
}

}  // namespace

namespace {

// The keys that press Cancel, each in a fresh run under a window manager
// while the program waits for a primary that never greets: the window has
// the keyboard focus on Cancel, and the key ends the run with the code of a run
// the user ended (130) at once: the server is sent nothing, and no other host is tried. Alt+F4 is
// the manager's key for the close box. The table of what each key did is
// written out, and kept in artifacts/keys-linux.txt.
TEST_F(AppWindow, KeysPressCancelUnderAWindowManager) {
  if (std::string why = apptest::WindowManager::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  StartWindowManager();
  std::ofstream table(Artifacts() + "/keys-linux.txt");
  for (const char* key : {"space", "Return", "Escape", "alt+F4"}) {
    SCOPED_TRACE(key);
    Site primary;
    primary.greeting = ftptest::Reply::Silence();
    Site fallback;
    fallback.files["px_cab120.exe"] = {.content = "not the installer"};
    FtpScriptServer server({{Build().primary, primary}, {Build().fallback, fallback}}, Build().port);
    auto program = Start();
    std::vector<std::string> windows;
    ASSERT_TRUE(apptest::Eventually([&] { return (windows = Windows("Paginex Download")).size() == 1; }))
        << program->Output();
    ASSERT_TRUE(apptest::Eventually([&] { return server.Sessions(Build().primary) == 1; }));
    // The manager has given the window the focus.
    ASSERT_TRUE(apptest::Eventually([&] { return apptest::Lines(X({"xdotool", "getactivewindow"})) == windows; }));
    if (std::string(key) == "space") {
      int status = -1;
      X({"import", "-window", "root", Artifacts() + "/ftppx-window-focus.png"}, &status);
      EXPECT_EQ(status, 0);
    }
    X({"xdotool", "key", key});
    const Ending ending = AwaitEnd(*program, {BoxTitle()});
    const std::string result = ending.ended ? "ends (exit code " + std::to_string(program->Wait()) + ")" : "nothing";
    table << key << "|" << result << std::endl;
    std::cout << "key " << key << ": " << result << std::endl;
    ASSERT_TRUE(ending.ended) << "the run goes on after the key";
    EXPECT_EQ(program->Wait(), apptest::Seen(apptest::UserEndedCode()));
    EXPECT_EQ(ending.windows, std::vector<std::string>{}) << "no message box";
    server.WaitUntilIdle();
    EXPECT_EQ(server.Transcript(), std::vector<std::string>{}) << "nothing was sent after the key";
    EXPECT_EQ(server.Sessions(Build().primary), 1);
    EXPECT_EQ(server.Sessions(Build().fallback), 0) << "no other host is tried";
  }
}

// Log-off or shutdown (SIGTERM) while a window run waits for a primary
// that never greets: no wait of a window run has a time limit, yet the
// run ends, with the code of a run the user ended, and tries no other
// host.
TEST_F(AppWindow, SessionEndWhileTheServerIsSilent) {
  Site primary;
  primary.greeting = ftptest::Reply::Silence();
  Site fallback;
  fallback.files["px_cab120.exe"] = {.content = "not the installer"};
  FtpScriptServer server({{Build().primary, primary}, {Build().fallback, fallback}}, Build().port);
  auto program = Start();
  ASSERT_TRUE(apptest::Eventually([&] { return Windows("Paginex Download").size() == 1; })) << program->Output();
  ASSERT_TRUE(apptest::Eventually([&] { return server.Sessions(Build().primary) == 1; }));
  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  ASSERT_TRUE(apptest::Eventually([&] { return !program->Running(); })) << "the run goes on after SIGTERM";
  EXPECT_EQ(program->Wait(), apptest::UserEndedCode());
  EXPECT_EQ(server.Sessions(Build().fallback), 0) << "another host was tried after the session's end";
}

// The close box of the manager's frame during a download ends the run at
// once, as Cancel does: nothing more is fetched, no QUIT is sent, and what
// was downloaded stays.
TEST_F(AppWindow, CloseBoxDuringADownloadEndsTheRunWithNothingStarted) {
  if (std::string why = apptest::WindowManager::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  StartWindowManager();
  Site primary;
  primary.files["dlListgen.txt"] = {.content = "127.0.0.4 setup.exe\n"};
  Site mirror;
  mirror.files["setup.exe"] = {.content = std::string(1 << 20, 'p'), .sendLimit = 70000,
                               .ending = ftptest::ServedFile::Ending::Stall};
  FtpScriptServer server({{Build().primary, primary}, {"127.0.0.4", mirror}}, Build().port);
  auto program = Start();
  ASSERT_TRUE(apptest::Eventually([&] {
    return std::filesystem::exists(installerPath_) && std::filesystem::file_size(installerPath_) == 70000;
  }));
  std::vector<std::string> windows;
  ASSERT_TRUE(apptest::Eventually([&] { return (windows = Windows("Paginex Download")).size() == 1; }))
      << program->Output();
  // The close box is the last button of the frame's title bar, a square of
  // the bar's height.
  const Geometry client = Absolute(windows[0]);
  const Geometry frame = Absolute(windows[0], true);
  const int title = client.y - frame.y;
  ASSERT_GT(title, 8);
  Click(frame.x + frame.width - title / 2 - 2, frame.y + title / 2);
  const Ending ending = AwaitEnd(*program, {BoxTitle()});
  ASSERT_TRUE(ending.ended) << "the run goes on after the close box";
  EXPECT_EQ(program->Wait(), apptest::Seen(apptest::UserEndedCode()));
  EXPECT_EQ(ending.windows, std::vector<std::string>{});
  EXPECT_EQ(std::filesystem::file_size(installerPath_), 70000u);
  // At once: nothing after RETR, no QUIT, no other host.
  server.WaitUntilIdle();
  std::vector<std::string> transcript = server.Transcript("127.0.0.4");
  ASSERT_FALSE(transcript.empty());
  EXPECT_EQ(transcript.back(), "RETR setup.exe");
  EXPECT_EQ(server.Sessions("127.0.0.4"), 1);
}

}  // namespace

namespace {

// A connection to the channel on which a window run hears a second run of
// its user: the Unix socket in the private folder. -1 when it cannot be
// made.
int ConnectToChannel(const std::string& privateDir) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = privateDir + "ftpPX.front";
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// A second run of the user while the first one runs with a window (a user
// who double-clicked twice): it ends at once with the "another run" code
// and its reason line, and shows no window of its own. While the first
// downloads, its window, iconified first, comes back to the front; while
// it waits for its installer, its window is hidden and stays so. A socket
// left in the private folder by a run that was killed does not stop the
// first run from hearing the second; peers of the same user that send
// junk, a line too long, or nothing at all do not hold it up either. When
// the first run ends, its channel goes with it.
TEST_F(AppWindow, SecondRunBringsTheFirstOnesWindowToTheFront) {
  if (std::string why = apptest::WindowManager::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  StartWindowManager();
  const std::string privateDir = tmp_ + "/ftpPX-" + std::to_string(getuid()) + "/";
  const std::string installer = testenv::ReadFile(Build().installer);
  struct Case {
    const char* name;
    bool waitsForInstaller;  // else the download stalls
  };
  for (const Case& c : {Case{"while it downloads", false}, Case{"while it waits for its installer", true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tmp_);
    std::filesystem::create_directories(privateDir);
    std::filesystem::permissions(privateDir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    // What a killed run leaves: a socket nobody listens on.
    {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, (privateDir + "ftpPX.front").c_str());
      const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      close(stale);
    }
    Site primary;
    primary.files["dlListgen.txt"] = {.content = "127.0.0.4 setup.exe\n"};
    Site mirror;
    mirror.files["setup.exe"] = {.content = installer};
    if (!c.waitsForInstaller) {
      mirror.files["setup.exe"].sendLimit = installer.size() / 2;
      mirror.files["setup.exe"].ending = ftptest::ServedFile::Ending::Stall;
    }
    FtpScriptServer server({{Build().primary, primary}, {"127.0.0.4", mirror}}, Build().port);
    const std::string installerLog = scratch_ / "installer.log";
    const std::string release = scratch_ / "release";
    std::filesystem::remove(installerLog);
    std::filesystem::remove(release);
    auto first = Start({{"APP_INSTALLER_LOG", installerLog}, {"APP_INSTALLER_WAIT_FOR", release}});

    std::vector<std::string> windows;
    ASSERT_TRUE(apptest::Eventually([&] { return (windows = Windows("Paginex Download")).size() == 1; })) << first->Output();
    const std::string window = windows[0];
    if (c.waitsForInstaller) {
      ASSERT_TRUE(apptest::Eventually([&] { return testenv::ReadFile(installerLog).find("started") != std::string::npos; }))
          << first->Output();
      ASSERT_TRUE(apptest::Eventually([&] { return Windows("Paginex Download").empty(); })) << "the window stays on show";
    } else {
      ASSERT_TRUE(apptest::Eventually([&] {
        return std::filesystem::exists(installerPath_) && std::filesystem::file_size(installerPath_) == installer.size() / 2;
      })) << first->Output();
      ASSERT_TRUE(apptest::Eventually([&] { return apptest::Lines(X({"xdotool", "getactivewindow"})) == windows; }));
      X({"xdotool", "windowminimize", "--sync", window});
      ASSERT_EQ(Windows("Paginex Download"), std::vector<std::string>{}) << "the window was not iconified";
    }
    // Peers of the same user that send junk, more than a line, or nothing.
    std::vector<int> peers;
    for (const std::string& sent : {std::string("junk\n"), std::string(4096, 'x'), std::string("front"), std::string()}) {
      const int peer = ConnectToChannel(privateDir);
      ASSERT_GE(peer, 0) << "the first run does not listen";
      if (!sent.empty()) {
        ASSERT_EQ(send(peer, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
      }
      peers.push_back(peer);
    }
    // The peers that sent junk or too much get no answer, only the end (or
    // a reset for what they left unread); the other two stay connected.
    for (int dropped : {peers[0], peers[1]}) {
      char answer[8];
      EXPECT_LE(recv(dropped, answer, sizeof answer, 0), 0);
    }

    const std::string secondLog = scratch_ / "second.log";
    std::filesystem::remove(secondLog);
    apptest::RunOptions options;
    options.tmpdir = tmp_;
    options.display = xvfb_->Display();
    options.args = {"--log", secondLog};
    apptest::RunResult second = apptest::RunProgram(options);
    EXPECT_EQ(second.exitCode, apptest::AnotherRunCode());
    EXPECT_EQ(apptest::Shown(second.output),
              std::vector<std::string>{apptest::ReasonLine("another run of " + std::filesystem::path(Build().program).stem().string() +
                                                           " is in progress")});
    const std::string said = testenv::ReadFile(secondLog);
    if (c.waitsForInstaller) {
      EXPECT_NE(said.find("the run in progress shows no window to bring to the front"), std::string::npos) << said;
      EXPECT_EQ(Windows("Paginex Download"), std::vector<std::string>{}) << "the hidden window came back";
    } else {
      EXPECT_NE(said.find("the window of the run in progress is brought to the front"), std::string::npos) << said;
      EXPECT_TRUE(apptest::Eventually([&] {
        return Windows("Paginex Download") == windows && apptest::Lines(X({"xdotool", "getactivewindow"})) == windows;
      })) << "the first run's window is not in front";
    }
    for (int peer : peers) close(peer);
    EXPECT_TRUE(first->Running());

    if (c.waitsForInstaller) {
      testenv::WriteFile(release, "");
      EXPECT_EQ(first->Wait(), 0);
    } else {
      ASSERT_EQ(kill(first->Pid(), SIGTERM), 0);
      EXPECT_EQ(first->Wait(), apptest::UserEndedCode());
    }
    first->Finish();
    EXPECT_FALSE(std::filesystem::exists(privateDir + "ftpPX.front")) << "the channel stayed";
  }
}

}  // namespace

namespace {

// The channel answers only its own user. A window run of another user
// (nobody) hears a second run of nobody's and brings its window forward,
// but a peer of any other user, root included (which may enter the
// private folder), is dropped without an answer.
TEST_F(AppWindow, TheChannelAnswersOnlyItsOwnUser) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can start a run as another user";
  constexpr uid_t kNobody = 65534;
  const std::string id = std::to_string(kNobody);
  // Nobody's temporary folder, below ours, which it may pass through but
  // not read.
  ASSERT_EQ(chmod(scratch_.Path().c_str(), 0711), 0);
  const std::string theirs = scratch_ / "nobody";
  std::filesystem::create_directory(theirs);
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  auto asNobody = [&](std::vector<std::string> args) {
    apptest::RunOptions options;
    options.tmpdir = theirs;
    options.display = xvfb_->Display();
    options.args = std::move(args);
    options.wrapper = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    return options;
  };
  // The run's download stalls halfway, its window on show.
  const std::string installer = testenv::ReadFile(Build().installer);
  Site primary;
  primary.files["dlListgen.txt"] = {.content = "127.0.0.4 setup.exe\n"};
  Site mirror;
  mirror.files["setup.exe"] = {.content = installer, .sendLimit = installer.size() / 2,
                               .ending = ftptest::ServedFile::Ending::Stall};
  FtpScriptServer server({{Build().primary, primary}, {"127.0.0.4", mirror}}, Build().port);
  apptest::Program first(asNobody({}));
  const std::string privateDir = theirs + "/ftpPX-" + id + "/";
  ASSERT_TRUE(apptest::Eventually([&] {
    return std::filesystem::exists(privateDir + "px_cab.exe") &&
           std::filesystem::file_size(privateDir + "px_cab.exe") == installer.size() / 2;
  })) << first.Output();
  // The window may map later than the file has its half.
  ASSERT_TRUE(apptest::Eventually([&] { return Windows("Paginex Download").size() == 1; })) << first.Output();
  ASSERT_TRUE(std::filesystem::exists(privateDir + "ftpPX.front"));

  const int peer = ConnectToChannel(privateDir);
  ASSERT_GE(peer, 0);
  const std::string request = "front\n";
  // The run may have dropped root before the request is sent.
  const ssize_t sent = send(peer, request.data(), request.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(sent == static_cast<ssize_t>(request.size()) || (sent < 0 && (errno == EPIPE || errno == ECONNRESET)))
      << std::strerror(errno);
  // Dropped: the end of the stream, or a reset for the request it left
  // unread.
  char answer[16];
  EXPECT_LE(recv(peer, answer, sizeof answer, 0), 0) << "root was answered";
  close(peer);

  const std::string secondLog = theirs + "/second.log";
  apptest::RunResult second = apptest::RunProgram(asNobody({"--log", secondLog}));
  EXPECT_EQ(second.exitCode, apptest::AnotherRunCode()) << second.output;
  EXPECT_NE(testenv::ReadFile(secondLog).find("the window of the run in progress is brought to the front"), std::string::npos)
      << testenv::ReadFile(secondLog);

  EXPECT_TRUE(first.Running());
  ASSERT_EQ(kill(first.Pid(), SIGTERM), 0);
  ASSERT_TRUE(apptest::Eventually([&] { return !first.Running(); })) << "the run goes on after SIGTERM";
  EXPECT_EQ(first.Wait(), apptest::UserEndedCode());
  first.Finish();
}

}  // namespace

namespace {

// A window in another language: its title, the status text of the stalled
// download and Cancel in that language, each text's extent (Pango's, as the
// program measures it) within the room its control got, at the screen's
// 96 DPI and with the fonts at 144 DPI (GDK_DPI_SCALE); a screenshot per
// case; Cancel, clicked at its described place, ends the run as in English.
struct LanguageCase {
  const char* tag;
  const char* dpiScale;
  const char* title;
  const char* cancel;
  const char* progress;  // the status text's end for 1048576 bytes
};

class AppWindowLanguage : public AppWindow, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(AppWindowLanguage, TextsInTheLanguageFitTheirControls) {
  const LanguageCase& c = GetParam();
  Site primary;
  primary.files["dlListgen.txt"] = {.content = "127.0.0.4 setup.exe\n"};
  Site mirror;
  mirror.files["setup.exe"] = {.content = std::string(1 << 20, 'p'), .sendLimit = 70000,
                               .ending = ftptest::ServedFile::Ending::Stall};
  FtpScriptServer server({{Build().primary, primary}, {"127.0.0.4", mirror}}, Build().port);
  auto program = Start({{"FTPPX_TRACE_VIEW", "1"}, {"LC_ALL", "C.UTF-8"}, {"GDK_DPI_SCALE", c.dpiScale}},
                       {"--language", c.tag});
  const std::string progress = std::string(c.progress) + "\"";
  ASSERT_TRUE(apptest::Eventually([&] {
    const std::string output = program->Output();
    return output.find(progress) != std::string::npos && output.find(std::string("\"") + c.cancel + "\"") != std::string::npos;
  })) << program->Output();
  std::vector<std::string> windows = Windows(c.title);
  ASSERT_EQ(windows.size(), 1u) << "no window titled " << c.title << "; the program wrote: " << program->Output();
  int status = -1;
  X({"import", "-window", "root",
     Artifacts() + "/ftppx-window-" + c.tag + "-" + (std::string(c.dpiScale) == "1" ? "96" : "144") + "dpi.png"},
    &status);
  EXPECT_EQ(status, 0);

  // Every text the window showed, measured against its control.
  int measured = 0;
  for (const std::string& line : apptest::Lines(program->Output())) {
    if (line.find(" extent ") == std::string::npos) continue;
    ++measured;
    EXPECT_EQ(line.substr(line.size() - 5), " fits") << line;
  }
  EXPECT_GE(measured, 3) << program->Output();
  EXPECT_EQ(program->Output().find(" clipped"), std::string::npos) << program->Output();

  const Geometry window = GeometryOf(windows[0]);
  EXPECT_GE(window.width, 256);
  EXPECT_GE(window.height, 159);
  // Cancel keeps its place (mirrored for a right-to-left language).
  const int cancelLeft = std::string(c.tag) == "ar" ? window.width - 92 - 75 : 92;
  Click(window.x + cancelLeft + 37, window.y + 69 + 12);
  const Ending ending = AwaitEnd(*program, {BoxTitle()});
  ASSERT_TRUE(ending.ended) << "the run goes on after Cancel";
  EXPECT_EQ(program->Wait(), apptest::Seen(apptest::UserEndedCode()));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, AppWindowLanguage,
    ::testing::Values(LanguageCase{"de", "1", "Paginex-Download", "Abbrechen", " von 1048576 geladen"},
                      LanguageCase{"de", "1.5", "Paginex-Download", "Abbrechen", " von 1048576 geladen"},
                      LanguageCase{"ja", "1", "Paginex のダウンロード", "キャンセル", " / 1048576 読み込み済み"},
                      LanguageCase{"ja", "1.5", "Paginex のダウンロード", "キャンセル", " / 1048576 読み込み済み"},
                      LanguageCase{"ar", "1", "تنزيل Paginex", "إلغاء", " من 1048576"},
                      LanguageCase{"ar", "1.5", "تنزيل Paginex", "إلغاء", " من 1048576"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) {
      return std::string(info.param.tag) + (std::string(info.param.dpiScale) == "1" ? "_96dpi" : "_144dpi");
    });

}  // namespace
