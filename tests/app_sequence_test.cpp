// The program's whole sequence, run headless as a child process against the
// scripted FTP server: primary 127.0.0.2, fallback 127.0.0.3, mirrors on
// further loopback addresses, all on the test build's port. Standard error
// shows the message boxes and the status texts in order.
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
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

const std::string kMirror = "127.0.0.4";
const std::string kOtherMirror = "127.0.0.5";

using apptest::Concat;
using apptest::FailureLines;
using apptest::FetchTexts;
using apptest::IsProgressLine;
using apptest::Session;
using apptest::Shown;

class AppSequence : public apptest::AppRun {};

// Mirror lists whose chosen entry names a mirror, and those that lead to the
// fallback: who is asked for what, and what the window shows.
struct ListCase {
  const char* name;
  std::optional<std::string> list;
  std::string host;    // the address that serves the installer
  std::string remote;  // the name it is asked for
  bool resolvedText;   // the host is a name, so its lookup shows
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class AppMirrorList : public AppSequence, public ::testing::WithParamInterface<ListCase> {};

TEST_P(AppMirrorList, FetchesTheInstallerFromTheChosenHost) {
  const ListCase& c = GetParam();
  std::map<std::string, Site> sites{
      {Build().primary, Primary(c.list)},
      {Build().fallback, Serving("px_cab120.exe", installer_)},
      {kMirror, Serving(" setup.exe", installer_)},
  };
  sites[kMirror].files["setup.exe"] = {.content = installer_};
  if (c.host == "127.0.0.1") sites["127.0.0.1"] = Serving("setup.exe", installer_);
  FtpScriptServer server(sites, Build().port);

  apptest::RunResult run = Run();

  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> resolved;
  if (c.resolvedText) resolved.push_back("Host resolved (localhost)");
  EXPECT_EQ(Shown(run.output), Concat({{"Disconnected"}, resolved, FetchTexts(installer_.size(), installer_.size())}));
  EXPECT_EQ(server.Transcript(c.host), Session(c.remote));
  for (const std::string& other : {Build().fallback, kMirror, std::string("127.0.0.1")})
    if (other != c.host) {
      EXPECT_EQ(server.Sessions(other), 0) << other;
    }
  EXPECT_EQ(InstallerLog(), Installed());
  // The list and the installer are gone once the installer has ended.
  EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Lists, AppMirrorList,
    ::testing::Values(ListCase{"EntryWithLineEnd", "127.0.0.4 setup.exe\r\n", kMirror, "setup.exe", false},
                      ListCase{"OneLineWithoutEnd", "127.0.0.4 setup.exe", kMirror, "setup.exe", false},
                      ListCase{"TwoSpacesAfterTheHost", "127.0.0.4  setup.exe\n", kMirror, " setup.exe", false},
                      ListCase{"HostByName", "localhost setup.exe\n", "127.0.0.1", "setup.exe", true},
                      ListCase{"EmptyList", "", "127.0.0.3", "px_cab120.exe", false},
                      ListCase{"NoList", std::nullopt, "127.0.0.3", "px_cab120.exe", false},
                      ListCase{"ListStopsAtZeroByte", std::string(1, '\0') + "127.0.0.4 setup.exe\n", "127.0.0.3",
                               "px_cab120.exe", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether this machine's own name resolves to an IPv4 address.
bool OwnNameResolves() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

// An entry without a host fails its try, and the fallback follows. On
// Windows the lookup of an empty name answers the local host (the system's
// rule; under Wine through this machine's own name): where that resolves,
// the connection is what fails, as nothing listens on the port there.
TEST_F(AppSequence, EntryWithoutHostFallsThroughToTheFallback) {
  const std::string reason = Build().windows && OwnNameResolves() ? "Connection Failed" : "the host \"\" cannot be resolved";
  for (const char* list : {"\n", "setup.exe\n"}) {
    SCOPED_TRACE(list);
    std::filesystem::remove(log_);
    FtpScriptServer server({{Build().primary, Primary(list)}, {Build().fallback, Serving("px_cab120.exe", installer_)}},
                           Build().port);
    apptest::RunResult run = Run();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Shown(run.output), Concat({{"Disconnected", apptest::ReasonLine(reason), "Disconnected", "Trying another server"},
                                         FetchTexts(installer_.size(), installer_.size())}));
    EXPECT_EQ(server.Transcript(Build().fallback), Session("px_cab120.exe"));
    EXPECT_EQ(InstallerLog(), Installed());
  }
}

// Every entry of a list can be drawn first, the last included.
TEST_F(AppSequence, DrawsEveryEntryOfTheList) {
  // The mirrors refuse the installer, so that a run ends quickly; which
  // mirror was asked first tells the draw.
  std::set<std::string> first;
  for (int run = 0; run < 40 && first.size() < 2; ++run) {
    FtpScriptServer server({{Build().primary, Primary("127.0.0.4 a.exe\r\n127.0.0.5 b.exe\r\n")}, {kMirror, Site{}},
                            {kOtherMirror, Site{}}},
                           Build().port);
    apptest::RunResult result = Run();
    ASSERT_EQ(result.exitCode, apptest::Seen(apptest::NothingInstalledCode()));
    server.WaitUntilIdle();
    for (const std::string& line : server.Transcript())
      if (line == "RETR a.exe" || line == "RETR b.exe") {
        first.insert(line);
        break;
      }
    // Each mirror is asked for its own file, once.
    EXPECT_EQ(server.Transcript(kMirror), Session("a.exe"));
    EXPECT_EQ(server.Transcript(kOtherMirror), Session("b.exe"));
  }
  EXPECT_EQ(first, (std::set<std::string>{"RETR a.exe", "RETR b.exe"}));
}

TEST_F(AppSequence, BothHostsDownShowTheSecondHostsMessagesOnly) {
  APP_WINDOWS_BUT_NOT_WINE(
      "the fallback is connected on the socket whose connect was refused; Windows allows that, Wine answers 10053");
  FtpScriptServer server({{"127.0.0.9", Site{}}}, Build().port);  // nothing on the primary or the fallback
  apptest::RunResult run = Run();
  EXPECT_EQ(run.exitCode, apptest::Seen(apptest::NothingInstalledCode()));
  // The primary's failure is told as a failed try's; the later failures
  // of the run (no connection for the download, no installer to start)
  // close their boxes at once.
  EXPECT_EQ(Shown(run.output), Concat({{apptest::ReasonLine(Build().primary + ": Connection Failed"), "Connection Failed"},
                                       FailureLines(Build().fallback + ": Connection Failed")}));
  EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
}

// The image type refused by the primary: a message even while the server is
// chosen, and the run goes on with the fallback; the installer then fetched
// is started, but the program no longer waits for it: the program ends while
// the installer still runs, and leaves it in place.
TEST_F(AppSequence, TypeUnsupportedByThePrimaryGoesOnWithTheFallback) {
  Site primary = Primary("127.0.0.4 setup.exe\n");
  primary.replies["TYPE"] = "502 Command not implemented.\r\n";
  FtpScriptServer server({{Build().primary, primary}, {Build().fallback, Serving("px_cab120.exe", installer_)}},
                         Build().port);
  const std::string release = scratch_ / "release";
  apptest::Program program(Options({{"APP_INSTALLER_WAIT_FOR", release}}));
  // Declared after the program: the installer is let go before the
  // program's output is drained, whatever happens here.
  struct Release {
    std::string path;
    ~Release() { testenv::WriteFile(path, ""); }
  } releaseAtEnd{release};
  ASSERT_TRUE(apptest::Eventually([&] { return !program.Running(); })) << "the program waits for the installer";
  EXPECT_EQ(program.Wait(), apptest::Seen(apptest::NothingInstalledCode())) << "the primary's failure reported";
  EXPECT_TRUE(InstallerLeft());
  testenv::WriteFile(release, "");
  const std::string output = program.Finish();
  EXPECT_EQ(Shown(output), Concat({{"DoCommand unsupported"}, FailureLines("502 Command not implemented."), {"Disconnected"},
                                   FetchTexts(installer_.size(), installer_.size())}));
  EXPECT_EQ(server.Transcript(Build().primary),
            (std::vector<std::string>{"USER anonymous", "PASS " + Build().email, "TYPE I", "QUIT"}));
  EXPECT_EQ(server.Transcript(Build().fallback), Session("px_cab120.exe"));
  EXPECT_EQ(InstallerLogOnceEnded(), Installed());
}

// The image type refused by the last host to try (the fallback, as there
// is no list).
TEST_F(AppSequence, TypeRefusedByTheLastHost) {
  struct Case {
    const char* reply;
    std::vector<std::string> shown;
  };
  // Unattended, the reason before the failure message is the reply line.
  const std::vector<Case> cases{
      {"500 Unknown command.\r\n", Concat({{"Disconnected", "Connected", "DoCommand unsupported"},
                                           FailureLines("127.0.0.3: 500 Unknown command."), {"DoCommand failure"}})},
      {"502 Command not implemented.\r\n", Concat({{"Disconnected", "Connected", "DoCommand unsupported"},
                                                  FailureLines("127.0.0.3: 502 Command not implemented."), {"DoCommand failure"}})},
      {"503 Bad sequence of commands.\r\n",
       Concat({{"Disconnected", "Connected", "DoCommand failure"}, FailureLines("127.0.0.3: 503 Bad sequence of commands.")})},
      {"421 Service not available.\r\n",
       Concat({{"Disconnected", "Connected", "DoCommand failure"}, FailureLines("127.0.0.3: 421 Service not available.")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Site fallback = Serving("px_cab120.exe", installer_);
    fallback.replies["TYPE"] = c.reply;
    FtpScriptServer server({{Build().primary, Primary(std::nullopt)}, {Build().fallback, fallback}}, Build().port);
    apptest::RunResult run = Run();
    EXPECT_EQ(run.exitCode, apptest::Seen(apptest::NothingInstalledCode()));
    EXPECT_EQ(Shown(run.output), c.shown);
    EXPECT_EQ(server.Transcript(Build().fallback),
              (std::vector<std::string>{"USER anonymous", "PASS " + Build().email, "TYPE I", "QUIT"}));
    EXPECT_EQ(InstallerLog(), "");
    EXPECT_FALSE(InstallerLeft());
  }
}

TEST_F(AppSequence, InstallerMissingOnTheLastHost) {
  FtpScriptServer server({{Build().primary, Primary(std::nullopt)}, {Build().fallback, Site{}}}, Build().port);
  apptest::RunResult run = Run();
  EXPECT_EQ(run.exitCode, apptest::Seen(apptest::NothingInstalledCode()));
  // A refused download shows no text of its own before the failure message.
  EXPECT_EQ(Shown(run.output),
            Concat({{"Disconnected", "Connected", "DoCommand success"}, FailureLines("127.0.0.3: 550 Failed to open file.")}));
  EXPECT_EQ(InstallerLog(), "");
  EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
}

// Downloaded code that is not the installer we know is never started.
TEST_F(AppSequence, InstallerWithAnotherDigestIsNotStarted) {
  const std::string tampered = installer_ + "\nexit 0\n";
  FtpScriptServer server({{Build().primary, Primary(std::nullopt)}, {Build().fallback, Serving("px_cab120.exe", tampered)}},
                         Build().port);
  apptest::RunResult run = Run();
  EXPECT_EQ(run.exitCode, apptest::Seen(apptest::NothingInstalledCode()));
  const std::string digest = Sha256Of(tampered);
  EXPECT_EQ(Shown(run.output),
            Concat({{"Disconnected"}, FetchTexts(tampered.size(), tampered.size()),
                    FailureLines("127.0.0.3: the SHA-256 digest of the download, " + digest + ", is not the installer's")}));
  EXPECT_EQ(InstallerLog(), "");
  EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
}

// The program waits for the installer's end, whatever its exit code, then
// removes it; the file is runnable by its owner only.
TEST_F(AppSequence, WaitsForTheInstallerThenRemovesIt) {
  for (const char* exitCode : {"0", "7", "255"}) {
    SCOPED_TRACE(exitCode);
    std::filesystem::remove(log_);
    const std::string release = scratch_ / "release";
    std::filesystem::remove(release);
    FtpScriptServer server({{Build().primary, Primary("127.0.0.4 setup.exe\n")}, {kMirror, Serving("setup.exe", installer_)}},
                           Build().port);
    apptest::RunOptions options;
    options.tmpdir = tmp_;
    options.env = {{"APP_INSTALLER_LOG", log_}, {"APP_INSTALLER_WAIT_FOR", release}, {"APP_INSTALLER_EXIT", exitCode}};
    apptest::Program program(options);

    ASSERT_TRUE(apptest::Eventually([&] { return InstallerLog().find("started") != std::string::npos; }));
    EXPECT_TRUE(program.Running());
    EXPECT_TRUE(InstallerLeft());
    testenv::WriteFile(release, "");
    EXPECT_EQ(program.Wait(), apptest::Seen(std::stoi(exitCode))) << "the installer's own exit code";
    program.Finish();
    EXPECT_EQ(InstallerLog(), Installed());
    EXPECT_FALSE(InstallerLeft());
  }
}

// A file of that name left from an earlier run is replaced by the download.
TEST_F(AppSequence, ReplacesALeftoverInstaller) {
  std::filesystem::create_directory(privateDir_);
  std::filesystem::permissions(privateDir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  testenv::WriteFile(privateDir_ + "px_cab.exe", std::string(100000, 'x'));
  FtpScriptServer server({{Build().primary, Primary("127.0.0.4 setup.exe\n")}, {kMirror, Serving("setup.exe", installer_)}},
                         Build().port);
  apptest::RunResult run = Run();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(InstallerLog(), Installed());
}

// The progress bar takes its maximum from the first block of each transfer.
// The size comes from the reply to RETR, else from the answer to SIZE;
// with neither the total reads 0 and the bar stays empty.
TEST_F(AppSequence, ProgressOfEachTransfer) {
  APP_LINUX_ONLY("the progress bar's ranges are read from the view's trace");
  const std::string list = "127.0.0.4 setup.exe\n";
  const std::string sizeReply = "213 " + std::to_string(installer_.size()) + "\r\n";
  struct Case {
    const char* name;
    bool inRetrReply;
    std::optional<std::string> sizeAnswer;  // nullopt: SIZE unsupported (502)
  };
  const std::vector<Case> cases{
      {"size in the reply to RETR", true, std::nullopt},
      {"size in both replies", true, "213 5\r\n"},
      {"size from SIZE alone", false, sizeReply},
      {"no size anywhere", false, std::nullopt},
      {"SIZE refused with 550", false, "550 Not a plain file.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool announced = c.inRetrReply || (c.sizeAnswer && *c.sizeAnswer == sizeReply);
    Site mirror;
    mirror.files["setup.exe"] = {.content = installer_, .announceSize = c.inRetrReply, .pieceSize = 64, .pauseMs = 20};
    if (c.sizeAnswer) mirror.replies["SIZE setup.exe"] = *c.sizeAnswer;
    FtpScriptServer server({{Build().primary, Primary(list)}, {kMirror, mirror}}, Build().port);
    apptest::RunResult run = Run({}, true);
    EXPECT_EQ(run.exitCode, 0);

    std::vector<std::string> ranges;
    std::vector<std::string> progress;
    for (const std::string& line : apptest::Lines(run.output)) {
      if (line.rfind("[view] ProgressBar1 range ", 0) == 0) ranges.push_back(line.substr(26));
      if (IsProgressLine(line)) progress.push_back(apptest::DescribedProgress(line));
    }
    const std::string size = std::to_string(installer_.size());
    std::vector<std::string> expected{"0..0", "0.." + std::to_string(list.size()), "0..0"};
    if (announced) expected.push_back("0.." + size);
    EXPECT_EQ(ranges, expected);
    // Only the installer's progress shows: the status bar is hidden while
    // the list is fetched.
    ASSERT_GE(progress.size(), 2u);
    std::size_t previous = 0;
    for (const std::string& line : progress) {
      std::size_t received = std::stoul(line);
      EXPECT_GT(received, previous) << line;
      previous = received;
      EXPECT_EQ(line.substr(line.find(" of ")), " of " + (announced ? size : std::string("0")) + " loaded");
    }
    EXPECT_EQ(previous, installer_.size());
  }
}

// The window's visible states in order: shown with its status bar hidden,
// the bar shown once the server is chosen, hidden and minimised once the
// installer runs.
TEST_F(AppSequence, WindowStatesInOrder) {
  APP_LINUX_ONLY("the window's states are read from the view's trace");
  FtpScriptServer server({{Build().primary, Primary("127.0.0.4 setup.exe\n")}, {kMirror, Serving("setup.exe", installer_)}},
                         Build().port);
  apptest::RunResult run = Run({}, true);
  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> states;
  for (const std::string& line : apptest::Lines(run.output)) {
    for (const char* state : {"[view] Form1 shown", "[view] Form1 hidden", "[view] StatusBar1 visible",
                              "[view] application minimised", "[view] Form1 caption", "[view] Form1 client"})
      if (line.rfind(state, 0) == 0) states.push_back(line.substr(7));
  }
  EXPECT_EQ(states, (std::vector<std::string>{"Form1 caption \"Paginex Download\"", "Form1 client 0x159",
                                              "Form1 client 256x159", "StatusBar1 visible false", "Form1 shown",
                                              "StatusBar1 visible true", "Form1 hidden", "application minimised"}));
}

// A display that cannot be opened: the same run without a window.
TEST_F(AppSequence, DisplayThatCannotBeOpenedRunsWithoutAWindow) {
  APP_LINUX_ONLY("an X display is how the Linux program chooses its view");
  const std::string display = ":1999";
  if (std::filesystem::exists("/tmp/.X11-unix/X1999")) GTEST_SKIP() << "an X server runs on " << display;
  FtpScriptServer server({{Build().primary, Primary("127.0.0.4 setup.exe\n")}, {kMirror, Serving("setup.exe", installer_)}},
                         Build().port);
  apptest::RunOptions options;
  options.tmpdir = tmp_;
  options.display = display;
  options.env = {{"APP_INSTALLER_LOG", log_}};
  apptest::RunResult run = apptest::RunProgram(options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Shown(run.output), Concat({{"Disconnected"}, FetchTexts(installer_.size(), installer_.size())}));
  EXPECT_EQ(InstallerLog(), Installed());
}

// A refused QUIT while the server is chosen carries nothing the choice
// needs: the list that arrived is used.
TEST_F(AppSequence, QuitRefusedWhileTheServerIsChosenGoesOn) {
  Site primary = Primary("127.0.0.4 setup.exe\n");
  primary.replies["QUIT"] = "550 Not now.\r\n";
  FtpScriptServer server({{Build().primary, primary}, {kMirror, Serving("setup.exe", installer_)}}, Build().port);
  apptest::RunResult run = Run();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Shown(run.output), Concat({{"Disconnected"}, FetchTexts(installer_.size(), installer_.size())}));
  EXPECT_EQ(server.Transcript(kMirror), Session("setup.exe"));
  EXPECT_EQ(InstallerLog(), Installed());
  EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
}

// A refused QUIT once the installer runs is as harmless as every other
// QUIT: nothing is shown (no box while the installer runs), and the wait
// for the installer goes on.
TEST_F(AppSequence, QuitRefusedAfterTheInstallerStartedStillWaitsForIt) {
  const struct {
    const char* name;
    ftptest::Reply quit;
  } cases[] = {{"refused", "550 Not now.\r\n"}, {"the idle session dropped", ftptest::Reply::Reset()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log_);
    Site mirror = Serving("setup.exe", installer_);
    mirror.replies["QUIT"] = c.quit;
    FtpScriptServer server({{Build().primary, Primary("127.0.0.4 setup.exe\n")}, {kMirror, mirror}}, Build().port);
    apptest::RunResult run = Run();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Shown(run.output), Concat({{"Disconnected"}, FetchTexts(installer_.size(), installer_.size())}));
    EXPECT_EQ(InstallerLog(), Installed());
    EXPECT_FALSE(InstallerLeft());
  }
}

// Without its private temporary directory the program fetches nothing, and
// the reason line says why: on Linux a directory open to others is refused;
// on Windows a temporary folder from which the installer could not be
// started (its path past 259 characters, no short name, long paths not
// enabled: the test build's seams, as Wine makes short names).
TEST_F(AppSequence, RefusedTemporaryDirectory) {
  apptest::RunOptions options = Options({{"FTPPX_TEST_SHORT_NAMES", "none"}, {"FTPPX_TEST_LONG_PATHS", "off"}});
  std::string reason = "no private temporary directory can be used";
  if (Build().windows) {
    options.tmpdir = tmp_ + "/" + std::string(200, 'd');
    std::filesystem::create_directories(options.tmpdir);
    reason += ": the temporary folder ";
  } else {
    std::filesystem::create_directory(privateDir_);
    std::filesystem::permissions(privateDir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_read |
                                                  std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::replace);
  }
  FtpScriptServer server({{Build().primary, Primary("127.0.0.4 setup.exe\n")}}, Build().port);
  apptest::RunResult run = apptest::RunProgram(options);
  EXPECT_EQ(run.exitCode, apptest::Seen(apptest::NothingInstalledCode()));
  const std::vector<std::string> shown = Shown(run.output);
  if (Build().windows) {
    ASSERT_FALSE(shown.empty()) << run.output;
    EXPECT_EQ(shown.front().rfind(apptest::ReasonLine(reason), 0), 0u) << shown.front();
    EXPECT_NE(shown.front().find("is too long"), std::string::npos) << shown.front();
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 1, shown.end()), FailureLines());
  } else {
    EXPECT_EQ(shown, FailureLines(reason));
  }
  EXPECT_EQ(server.Sessions(Build().primary), 0);
}

// Windows: a temporary folder of about 250 characters, so that the private
// folder's files pass the 259 that plain paths take. The files are written,
// checked and deleted in the form that takes any length (the test build
// refuses a plain path past 259, as Windows does; Wine would not); the
// installer is started under a name that the start takes: the short (8.3)
// name where the volume has one, also through the consent prompt. Without
// short names, the run goes on only where long paths are enabled (seams:
// Wine 8 can say neither), and the consent prompt, which takes no path
// past 259, is then refused with the system's reason. The plain start from
// the long path itself, where long paths are enabled, cannot be shown:
// Wine 8 starts no program past 259 characters.
TEST_F(AppSequence, LongTemporaryFolder) {
  if (!Build().windows) GTEST_SKIP() << "Windows only: the 260-character limit";
  enum class Outcome { Installs, Refused, StartRefused };
  const struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    Outcome outcome;
    const char* wineDiffers = nullptr;  // why the case is left out under Wine
  } cases[] = {
      {"short names", {}, Outcome::Installs},
      {"short names, through the consent prompt", {{"FTPPX_TEST_ELEVATION", "required"}}, Outcome::Installs,
       "Wine's ShellExecuteExW answers error 2 for a folder given by its short name"},
      {"no short names, long paths not enabled",
       {{"FTPPX_TEST_SHORT_NAMES", "none"}, {"FTPPX_TEST_LONG_PATHS", "off"}},
       Outcome::Refused},
      {"no short names, long paths enabled, through the consent prompt",
       {{"FTPPX_TEST_SHORT_NAMES", "none"}, {"FTPPX_TEST_LONG_PATHS", "on"}, {"FTPPX_TEST_ELEVATION", "required"}},
       Outcome::StartRefused},
  };
  // A temporary folder of 250 characters as the program sees it.
  const std::string longTmp = tmp_ + "/" + std::string(250 - apptest::ProgramPath(tmp_ + "/").size(), 'd');
  std::filesystem::create_directories(longTmp);
  const std::string longPrivate = longTmp + privateDir_.substr(tmp_.size());
  ASSERT_GT(apptest::ProgramPath(longPrivate + "px_cab.exe").size(), 259u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.wineDiffers && Build().wine) {
      std::cout << "[  SKIPPED ] " << c.name << ": Wine differs from Windows: " << c.wineDiffers << "\n";
      continue;
    }
    std::filesystem::remove(log_);
    std::map<std::string, std::string> env = c.env;
    env["APP_INSTALLER_DETAILS"] = "1";
    apptest::RunOptions options = Options(env);
    options.tmpdir = longTmp;
    FtpScriptServer server({{Build().primary, Primary("127.0.0.4 setup.exe\n")}, {kMirror, Serving("setup.exe", installer_)}},
                           Build().port);
    apptest::RunResult run = apptest::RunProgram(options);
    const std::vector<std::string> shown = Shown(run.output);
    const std::string installerLog = InstallerLog();
    if (c.outcome == Outcome::Installs) {
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_EQ(shown, Concat({{"Disconnected"}, FetchTexts(installer_.size(), installer_.size())}));
      // started <path> (3 arguments), its two arguments, command line, directory, ended
      std::vector<std::string> lines;
      for (std::size_t at = 0, end; (end = installerLog.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(installerLog.substr(at, end - at));
      ASSERT_EQ(lines.size(), 6u) << installerLog;
      const std::string started = lines[0].substr(0, lines[0].rfind(" ("));
      const std::string directory = lines[4];
      EXPECT_EQ(started.rfind("started Z:\\", 0), 0u) << started;
      EXPECT_LT(started.size() - 8, 260u) << "an ordinary name: " << started;
      EXPECT_EQ(started.substr(started.size() - 11), "\\px_cab.exe") << started;
      EXPECT_EQ(directory.rfind("directory ", 0), 0u) << directory;
      EXPECT_TRUE(directory.substr(10) + "\\px_cab.exe" == started.substr(8) || directory.substr(10) + "px_cab.exe" == started.substr(8))
          << "the current directory is the installer's folder: " << directory;
      EXPECT_EQ(lines[5], "ended");
    } else {
      EXPECT_EQ(run.exitCode, apptest::Seen(apptest::NothingInstalledCode())) << run.output;
      EXPECT_EQ(installerLog, "") << "nothing ran";
      ASSERT_FALSE(shown.empty()) << run.output;
      if (c.outcome == Outcome::Refused) {
        EXPECT_EQ(shown.front().rfind(apptest::ReasonLine("no private temporary directory can be used: the temporary folder "), 0), 0u)
            << shown.front();
        EXPECT_NE(shown.front().find("is too long"), std::string::npos) << shown.front();
        EXPECT_EQ(server.Sessions(Build().primary), 0) << "something was fetched";
      } else {
        const std::string reason = apptest::ReasonLine("cannot start " + apptest::ProgramPath(longPrivate) + "px_cab.exe: ");
        const auto line = std::find_if(shown.begin(), shown.end(), [&](const std::string& l) { return l.rfind(reason, 0) == 0; });
        ASSERT_NE(line, shown.end()) << run.output;
        EXPECT_NE(line->find("(Windows error 206)"), std::string::npos) << *line;
      }
    }
    EXPECT_FALSE(std::filesystem::exists(longPrivate + "px_cab.exe")) << "the installer stayed";
    EXPECT_FALSE(std::filesystem::exists(longPrivate + "dlList.txt")) << "the list stayed";
  }
}

// Windows: what an earlier run left in the private folder (a folder an
// installer unpacked beside itself, with a read-only file in a folder in
// it, the file a Cancel kept) is taken back, and the run goes on as usual.
TEST_F(AppSequence, LeftoversInThePrivateFolderAreTakenBack) {
  if (!Build().windows) GTEST_SKIP() << "Windows only: the private folder is made afresh there";
  std::filesystem::create_directories(privateDir_ + "unpacked/deeper");
  testenv::WriteFile(privateDir_ + "unpacked/deeper/setup.dll", "left");
  std::filesystem::permissions(privateDir_ + "unpacked/deeper/setup.dll", std::filesystem::perms::owner_read,
                               std::filesystem::perm_options::replace);
  testenv::WriteFile(privateDir_ + "px_cab.exe", "kept by a Cancel");
  FtpScriptServer server({{Build().primary, Primary("")}, {Build().fallback, Serving("px_cab120.exe", installer_)}},
                         Build().port);
  apptest::RunResult run = Run();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Shown(run.output), Concat({{"Disconnected"}, FetchTexts(installer_.size(), installer_.size())}));
  EXPECT_EQ(InstallerLog(), Installed());
  EXPECT_FALSE(std::filesystem::exists(privateDir_ + "unpacked"));
}

// The directory's path and "dlList.txt" must fit the 1024-byte buffer with
// the terminating zero: a path of 1013 characters works, 1014 does not.
TEST_F(AppSequence, TemporaryDirectoryThatFillsThePathBuffer) {
  APP_LINUX_ONLY("GetTempPath's directory is at most MAX_PATH long, far below 1024 bytes");
  const std::string suffix = "/ftpPX-" + std::to_string(getuid()) + "/";
  for (std::size_t length : {std::size_t{1013}, std::size_t{1014}}) {
    SCOPED_TRACE(length);
    // TMPDIR made of directories so that TMPDIR + suffix has `length`
    // characters.
    std::string tmpdir = scratch_ / std::to_string(length);
    while (tmpdir.size() + suffix.size() < length) {
      std::size_t part = std::min<std::size_t>(200, length - suffix.size() - tmpdir.size() - 1);
      tmpdir += "/" + std::string(part, 'd');
    }
    ASSERT_EQ(tmpdir.size() + suffix.size(), length);
    std::filesystem::create_directories(tmpdir);
    FtpScriptServer server({{Build().primary, Primary("")}, {Build().fallback, Serving("px_cab120.exe", installer_)}},
                           Build().port);
    apptest::RunOptions options;
    options.tmpdir = tmpdir;
    options.env = {{"APP_INSTALLER_LOG", log_}};
    apptest::RunResult run = apptest::RunProgram(options);
    EXPECT_EQ(run.exitCode, length == 1013 ? 0 : apptest::Seen(apptest::NothingInstalledCode()));
    if (length == 1013) {
      EXPECT_EQ(server.Transcript(Build().primary), Session("dlListgen.txt"));
      EXPECT_EQ(Shown(run.output), Concat({{"Disconnected"}, FetchTexts(installer_.size(), installer_.size())}));
    } else {
      EXPECT_EQ(server.Sessions(Build().primary), 0);
      EXPECT_EQ(Shown(run.output), FailureLines("no private temporary directory can be used"));
    }
  }
}

}  // namespace
