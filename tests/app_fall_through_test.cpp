// A failed try at one host leads to the next: the other mirrors of the
// list in random order, then the fallback, at most four hosts in all. The
// program runs headless as a child process against the scripted FTP
// server, as in app_sequence_test; standard error shows the reason of each
// failed try, naming the host.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixtures/app_harness.h"
#include "tests/support/fixtures/ftp_script_server.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using apptest::Build;
using apptest::Concat;
using apptest::FailureLines;
using apptest::FetchTexts;
using apptest::ReasonLine;
using apptest::Session;
using apptest::Shown;
using ftptest::FtpScriptServer;
using ftptest::Reply;
using ftptest::ServedFile;
using ftptest::Site;

const std::string kMirror = "127.0.0.4";
// The bound of silence of the tries that end by it, short so that a
// time-out costs little. A run that ignored it would hang until the harness
// kills it. The other runs keep the program's own bound (a minute), far
// above any pause of a loaded machine.
const std::map<std::string, std::string> kShortTimeOut{{"FTPPX_TIMEOUT_MS", "400"}};
const std::vector<std::string> kNextTry{"Disconnected", "Trying another server"};

class AppFallThrough : public apptest::AppRun {
 protected:
  std::vector<std::string> Fetched() const { return FetchTexts(installer_.size(), installer_.size()); }
};

// The texts of a try that fetched `size` bytes announced as `total` and then
// failed.
std::vector<std::string> Partly(std::size_t size, std::size_t total) {
  std::vector<std::string> texts = FetchTexts(size, total);
  texts.resize(texts.size() - 2);
  return texts;
}

// One mirror in the list fails its try in one way; the fallback serves the
// installer.
struct FailedTry {
  const char* name;
  void (*script)(Site& mirror, const std::string& installer);
  // What the failed try shows, then its reason.
  std::vector<std::string> (*shown)(std::size_t installerSize);
  std::string reason;
  // What the mirror was sent: its session up to the failure, and QUIT when
  // the connection was still up.
  std::vector<std::string> transcript;
  // Where Wine differs from Windows: the reason Wine gives instead.
  const char* wineReason = nullptr;
  // The failed login has logged off already ("Disconnected" before the
  // reason).
  bool loggedOff = false;
  // A reset may drop data that had arrived but was not read yet: the
  // failed try's progress then counts any part of what was sent.
  bool cutByReset = false;
  // The try ends by the bound of silence, which the run then shortens.
  bool endsBySilence = false;
};

// Progress lines before the first reason line with their count left out.
std::vector<std::string> WithoutPartialCounts(std::vector<std::string> lines) {
  for (std::string& line : lines) {
    if (line.rfind(ReasonLine(""), 0) == 0) break;
    if (apptest::IsProgressLine(line)) line = "*" + line.substr(line.find(" of "));
  }
  return lines;
}

void PrintTo(const FailedTry& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> Login() { return {"USER anonymous", "PASS " + Build().email}; }

// A session whose download broke and whose REST was refused ("REST *":
// after a reset the offset is whatever had arrived).
std::vector<std::string> ResumeRefused() {
  return Concat({Login(), {"TYPE I", "SIZE setup.exe", "PASV", "RETR setup.exe", "PASV", "REST *", "QUIT"}});
}

std::vector<std::string> WithoutRestOffsets(std::vector<std::string> lines) {
  for (std::string& line : lines) {
    if (line.rfind("REST ", 0) == 0) line = "REST *";
  }
  return lines;
}

const FailedTry kFailedTries[] = {
    {"MirrorDown", [](Site&, const std::string&) {}, [](std::size_t) { return std::vector<std::string>{}; },
     "Connection Failed", {}},
    {"LoginRefused", [](Site& m, const std::string&) { m.replies["PASS"] = "530 Login incorrect.\r\n"; },
     [](std::size_t) { return std::vector<std::string>{"Disconnected"}; }, "530 Login incorrect.",
     Concat({Login(), {"QUIT"}}), nullptr, true},
    {"TypeRefused", [](Site& m, const std::string&) { m.replies["TYPE"] = "502 Command not implemented.\r\n"; },
     [](std::size_t) { return std::vector<std::string>{"Connected", "DoCommand failure"}; },
     "502 Command not implemented.", Concat({Login(), {"TYPE I", "QUIT"}})},
    {"RetrRefused", [](Site& m, const std::string&) { m.files.clear(); },
     [](std::size_t) { return std::vector<std::string>{"Connected", "DoCommand success"}; },
     "550 Failed to open file.", Concat({Login(), {"TYPE I", "SIZE setup.exe", "PASV", "RETR setup.exe", "QUIT"}})},
    // A broken download is resumed on the same host (see
    // TheBrokenDownloadResumesOnTheSameHost) unless the host refuses REST.
    {"DataEndsShort",
     [](Site& m, const std::string& installer) {
       m.files["setup.exe"] = {.content = installer + installer, .pieceSize = installer.size(), .pauseMs = 20,
                               .sendLimit = installer.size()};
       m.replies["REST"] = "502 Command not implemented.\r\n";
     },
     [](std::size_t size) { return Partly(size, 2 * size); },
     "Data connection closed before the announced size", ResumeRefused()},
    {"DataConnectionReset",
     [](Site& m, const std::string& installer) {
       m.files["setup.exe"] = {.content = installer + installer, .pieceSize = installer.size(), .pauseMs = 20,
                               .sendLimit = installer.size(), .ending = ServedFile::Ending::Reset};
       m.replies["REST"] = "502 Command not implemented.\r\n";
     },
     [](std::size_t size) { return Partly(size, 2 * size); },
     "10054:Connection reset by peer", ResumeRefused(),
     "Data connection closed before the announced size", false, true},
    // The failed login logs off: QUIT, whose reply the silent server never
    // sends either.
    {"SilentMirror", [](Site& m, const std::string&) { m.greeting = Reply::Silence(); },
     [](std::size_t) { return std::vector<std::string>{"Disconnected"}; }, "Socket readln aborted", {"QUIT"}, nullptr, true,
     false, true},
    {"SilentDataConnection",
     [](Site& m, const std::string&) {
       m.files["setup.exe"].sendLimit = 0;
       m.files["setup.exe"].ending = ServedFile::Ending::Stall;
     },
     [](std::size_t) { return std::vector<std::string>{"Connected", "DoCommand success", "Beginning Data Transfer"}; },
     "Socket send aborted", Session("setup.exe"), nullptr, false, false, true},
};

class AppFailedTry : public AppFallThrough, public ::testing::WithParamInterface<FailedTry> {};

// A list of one entry: the mirror fails, the fallback follows at once and
// serves the installer. No message box, no failure message.
TEST_P(AppFailedTry, TheFallbackFollows) {
  const FailedTry& c = GetParam();
  Site mirror = Serving("setup.exe", installer_);
  c.script(mirror, installer_);
  std::map<std::string, Site> sites{{Build().primary, Primary(kMirror + " setup.exe\n")},
                                    {Build().fallback, Serving("px_cab120.exe", installer_)}};
  if (std::string(c.name) != "MirrorDown") sites[kMirror] = mirror;
  FtpScriptServer server(sites, Build().port);

  apptest::RunResult run = c.endsBySilence ? Run(kShortTimeOut) : Run();

  EXPECT_EQ(run.exitCode, 0);
  const std::string reason = c.wineReason && Build().wine ? c.wineReason : c.reason;
  std::vector<std::string> shown = Shown(run.output);
  std::vector<std::string> expected =
      Concat({{"Disconnected"}, c.shown(installer_.size()), {ReasonLine(kMirror + ": " + reason)},
              c.loggedOff ? std::vector<std::string>{"Trying another server"} : kNextTry, Fetched()});
  if (c.cutByReset) {
    shown = WithoutPartialCounts(shown);
    expected = WithoutPartialCounts(expected);
  }
  EXPECT_EQ(shown, expected);
  server.WaitUntilIdle();
  EXPECT_EQ(WithoutRestOffsets(server.Transcript(kMirror)), c.transcript);
  EXPECT_EQ(server.Transcript(Build().fallback), Session("px_cab120.exe"));
  EXPECT_EQ(InstallerLog(), Installed());
  EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Failures, AppFailedTry, ::testing::ValuesIn(kFailedTries),
                         [](const auto& info) { return std::string(info.param.name); });

// A download whose digest is not the installer's is a broken source: the
// next host follows, and only its installer starts.
TEST_F(AppFallThrough, WrongDigestOnTheFirstTry) {
  const std::string tampered = installer_ + "\nexit 0\n";
  FtpScriptServer server({{Build().primary, Primary(kMirror + " setup.exe\n")},
                          {kMirror, Serving("setup.exe", tampered)},
                          {Build().fallback, Serving("px_cab120.exe", installer_)}},
                         Build().port);
  apptest::RunResult run = Run();
  EXPECT_EQ(run.exitCode, 0);
  const std::string digest = Sha256Of(tampered);
  EXPECT_EQ(Shown(run.output),
            Concat({{"Disconnected"}, FetchTexts(tampered.size(), tampered.size()),
                    {ReasonLine(kMirror + ": the SHA-256 digest of the download, " + digest + ", is not the installer's")},
                    kNextTry, Fetched()}));
  server.WaitUntilIdle();
  EXPECT_EQ(server.Transcript(kMirror), Session("setup.exe"));
  EXPECT_EQ(InstallerLog(), Installed());
  EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
}

// A second mirror of the list serves the installer: the fallback is not
// asked. Whichever mirror is drawn first, the other follows.
TEST_F(AppFallThrough, TheSecondHostSucceeds) {
  const std::string other = "127.0.0.5";
  Site refusing;
  refusing.replies["RETR"] = "550 No such file.\r\n";
  for (const std::string& broken : {kMirror, other}) {
    SCOPED_TRACE(broken);
    std::filesystem::remove(log_);
    std::map<std::string, Site> sites{{Build().primary, Primary(kMirror + " setup.exe\n" + other + " setup.exe\n")},
                                      {kMirror, Serving("setup.exe", installer_)},
                                      {other, Serving("setup.exe", installer_)},
                                      {Build().fallback, Serving("px_cab120.exe", installer_)}};
    sites[broken] = refusing;
    FtpScriptServer server(sites, Build().port);
    // The draw decides whether the broken mirror comes first; a few runs
    // see both orders.
    for (int run = 0; run < 20 && server.Sessions(broken) == 0; ++run) {
      std::filesystem::remove(log_);
      apptest::RunResult result = Run();
      EXPECT_EQ(result.exitCode, 0);
      const bool brokenFirst = server.Sessions(broken) > 0;
      EXPECT_EQ(Shown(result.output),
                brokenFirst ? Concat({{"Disconnected", "Connected", "DoCommand success",
                                       ReasonLine(broken + ": 550 No such file.")},
                                      kNextTry, Fetched()})
                            : Concat({{"Disconnected"}, Fetched()}));
      EXPECT_EQ(InstallerLog(), Installed());
    }
    EXPECT_EQ(server.Sessions(broken), 1);
    EXPECT_EQ(server.Sessions(Build().fallback), 0);
  }
}

// Every host fails: one reason line per host, then the last try's road
// with the failure message, once. Never more than four hosts, none twice,
// the fallback last.
TEST_F(AppFallThrough, AllFailAfterFourHostsAtMost) {
  struct Case {
    const char* name;
    std::vector<std::string> mirrors;  // one list line each
    std::size_t tried;                 // mirrors tried
  };
  const std::vector<Case> cases{
      {"three mirrors", {"127.0.0.4", "127.0.0.5", "127.0.0.6"}, 3},
      {"six mirrors", {"127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.10"}, 3},
      {"one mirror listed four times", {"127.0.0.4", "127.0.0.4", "127.0.0.4", "127.0.0.4"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string list;
    std::map<std::string, Site> sites{{Build().fallback, Site{}}};  // every host refuses the installer
    for (const std::string& mirror : c.mirrors) {
      list += mirror + " setup.exe\r\n";
      sites[mirror] = Site{};
    }
    sites[Build().primary] = Primary(list);
    FtpScriptServer server(sites, Build().port);

    apptest::RunResult run = Run();

    EXPECT_EQ(run.exitCode, apptest::Seen(apptest::NothingInstalledCode()));
    server.WaitUntilIdle();
    std::vector<std::string> hosts;  // in the order they were tried
    std::set<std::string> seen;
    for (const std::string& mirror : c.mirrors) {
      EXPECT_LE(server.Sessions(mirror), 1) << mirror;
      if (server.Sessions(mirror) == 1 && seen.insert(mirror).second) hosts.push_back(mirror);
    }
    EXPECT_EQ(hosts.size(), c.tried);
    EXPECT_EQ(server.Sessions(Build().fallback), 1);
    // The reason lines name the mirrors in the order of their tries.
    std::vector<std::string> reasons;
    for (const std::string& line : Shown(run.output))
      if (line.rfind(ReasonLine(""), 0) == 0) reasons.push_back(line);
    ASSERT_EQ(reasons.size(), c.tried + 1);
    for (const std::string& mirror : hosts)
      EXPECT_NE(std::find(reasons.begin(), reasons.end(), ReasonLine(mirror + ": 550 Failed to open file.")),
                reasons.end())
          << mirror;
    // The fallback is the last try, and its road ends the run.
    const std::vector<std::string> shown = Shown(run.output);
    const std::vector<std::string> end = Concat({{"Connected", "DoCommand success"},
                                                 FailureLines(Build().fallback + ": 550 Failed to open file.")});
    ASSERT_GE(shown.size(), end.size());
    EXPECT_EQ(std::vector<std::string>(shown.end() - static_cast<std::ptrdiff_t>(end.size()), shown.end()), end);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), FailureLines().front()), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Trying another server"), static_cast<long>(c.tried));
    EXPECT_EQ(InstallerLog(), "");
    EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
  }
}

// The list fails: the fallback is the one try, and its failure ends the
// run as before, with no further host.
TEST_F(AppFallThrough, FallbackAloneWhenTheListFails) {
  FtpScriptServer server({{Build().primary, Primary(std::nullopt)}, {Build().fallback, Site{}}, {kMirror, Site{}}},
                         Build().port);
  apptest::RunResult run = Run();
  EXPECT_EQ(run.exitCode, apptest::Seen(apptest::NothingInstalledCode()));
  EXPECT_EQ(Shown(run.output), Concat({{"Disconnected", "Connected", "DoCommand success"},
                                       FailureLines(Build().fallback + ": 550 Failed to open file.")}));
  EXPECT_EQ(server.Sessions(kMirror), 0);
  EXPECT_EQ(server.Sessions(Build().fallback), 1);
}

// The next try starts its progress from 0: the bar's range is reset, and
// the first progress text of the new host counts from its first block.
TEST_F(AppFallThrough, ProgressStartsAgainForTheNextHost) {
  APP_LINUX_ONLY("the progress bar's ranges are read from the view's trace");
  const std::string list = kMirror + " setup.exe\n";
  Site mirror;
  mirror.files["setup.exe"] = {.content = installer_ + installer_, .pieceSize = installer_.size(), .pauseMs = 20,
                               .sendLimit = installer_.size()};
  mirror.replies["REST"] = "502 Command not implemented.\r\n";
  FtpScriptServer server({{Build().primary, Primary(list)}, {kMirror, mirror},
                          {Build().fallback, Serving("px_cab120.exe", installer_)}},
                         Build().port);
  apptest::RunResult run = Run({}, true);
  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> ranges;
  std::vector<std::string> positions;
  for (const std::string& line : apptest::Lines(run.output)) {
    if (line.rfind("[view] ProgressBar1 range ", 0) == 0) ranges.push_back(line.substr(26));
    if (line.rfind("[view] ProgressBar1 position ", 0) == 0) positions.push_back(line.substr(29));
  }
  const std::string size = std::to_string(installer_.size());
  EXPECT_EQ(ranges, (std::vector<std::string>{"0..0", "0.." + std::to_string(list.size()), "0..0",
                                              "0.." + std::to_string(2 * installer_.size()), "0..0", "0.." + size}));
  // The list, reset, the mirror's part, reset, the fallback's whole file.
  EXPECT_EQ(positions, (std::vector<std::string>{std::to_string(list.size()), "0", size, "0", size}));
  EXPECT_EQ(InstallerLog(), Installed());
}

// A data connection that breaks halfway, with the control connection, is
// resumed on the same host: a new login to the same address, REST, and the
// rest into the same file. The installer's digest (which follows the file
// as it is written) is right, so it starts: no other host is asked, no
// reason line, and the progress never goes back.
TEST_F(AppFallThrough, TheBrokenDownloadResumesOnTheSameHost) {
  const std::size_t half = installer_.size() / 2;
  Site mirror;
  mirror.files["setup.exe"] = {.content = installer_, .pieceSize = half / 2 + 1, .pauseMs = 20};
  mirror.files["setup.exe"].cuts = {half};
  mirror.files["setup.exe"].cutDropsControl = true;
  FtpScriptServer server({{Build().primary, Primary(kMirror + " setup.exe\n")}, {kMirror, mirror},
                          {Build().fallback, Serving("px_cab120.exe", installer_)}},
                         Build().port);
  // Nothing here is to time out: the run's own bound of silence.
  apptest::RunResult run = Run();
  EXPECT_EQ(run.exitCode, 0);
  std::size_t lastCount = 0;
  for (const std::string& line : Shown(run.output)) {
    EXPECT_EQ(line.rfind(ReasonLine(""), 0), std::string::npos) << line;
    EXPECT_NE(line, "Trying another server");
    if (apptest::IsProgressLine(line)) {
      const std::size_t count = std::stoull(line);
      EXPECT_GE(count, lastCount) << line;
      lastCount = count;
    }
  }
  server.WaitUntilIdle();
  EXPECT_EQ(server.Transcript(kMirror),
            Concat({Login(), {"TYPE I", "SIZE setup.exe", "PASV", "RETR setup.exe"}, Login(),
                    {"TYPE I", "PASV", "REST " + std::to_string(half), "RETR setup.exe", "QUIT"}}));
  EXPECT_EQ(server.Sessions(Build().fallback), 0);
  EXPECT_EQ(InstallerLog(), Installed());
  EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
}

}  // namespace
