// Unattended runs against hostile or broken servers: the unattended
// switch, the bound of silence on every wait, the bound of the mirror list,
// a failing log-off while the server is chosen, a full disk, the reason
// before the failure message and the progress written to a pipe. The
// program runs headless as a child process against the scripted FTP
// server, as in app_sequence_test.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
using apptest::Session;
using apptest::Shown;
using ftptest::FtpScriptServer;
using ftptest::Reply;
using ftptest::ServedFile;
using ftptest::Site;

const std::string kMirror = "127.0.0.4";
// The bound of silence of the cases that test the bound itself, short so
// that such a case takes a second or two. A run that ignored it would hang
// until the harness kills it. The other runs keep the program's own bound
// (a minute), far above any pause of a loaded machine.
const std::map<std::string, std::string> kShortTimeOut{{"FTPPX_TIMEOUT_MS", "400"}};
// The largest mirror list that is taken.
constexpr std::size_t kListLimit = 64 * 1024;

class AppUnattended : public apptest::AppRun {
 protected:
  // The sites of a run: the primary lists the mirror, the mirror and the
  // fallback serve the installer.
  std::map<std::string, Site> Sites(const std::string& list = "127.0.0.4 setup.exe\n") const {
    return {{Build().primary, Primary(list)},
            {kMirror, Serving("setup.exe", installer_)},
            {Build().fallback, Serving("px_cab120.exe", installer_)}};
  }

  std::vector<std::string> Fetched() const { return FetchTexts(installer_.size(), installer_.size()); }

  // Why the run cannot have a private mount namespace here (unshare -m
  // fails); empty when it can.
  static std::string NoPrivateMounts() {
    int status = -1;
    apptest::Capture({"unshare", "-m", "true"}, &status);
    return status == 0 ? std::string() : "no private mount namespace here (unshare -m fails)";
  }

  // A run whose TMPDIR is a tmpfs of `size` of its own, mounted in a
  // private mount namespace.
  apptest::RunOptions OnSmallDisk(const std::string& size) const {
    const std::string disk = scratch_ / "disk";
    std::filesystem::create_directory(disk);
    apptest::RunOptions options = Options();
    options.tmpdir = disk;
    options.wrapper = {"unshare", "-m", "--propagation", "private", "sh", "-c",
                       "mount -t tmpfs -o size=" + size + ",mode=0700 tmpfs \"$TMPDIR\" && exec \"$@\"", "sh"};
    return options;
  }

  // A run that got through the server choice, fetched the installer from
  // `host` as `remote`, started it and left nothing behind.
  void ExpectInstalledFrom(const apptest::RunResult& run, const FtpScriptServer& server, const std::string& host,
                           const std::string& remote) const {
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Shown(run.output), Concat({{"Disconnected"}, Fetched()}));
    EXPECT_EQ(server.Transcript(host), Session(remote));
    EXPECT_EQ(InstallerLog(), Installed());
    EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
  }
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Every wait that a server can leave unanswered ends after the bound of
// silence, by the road any failure at that point takes: the fallback while
// the server is chosen, the failure message (with its reason) after.
struct SilenceCase {
  const char* name;
  void (*script)(std::map<std::string, Site>& sites);
  // Where the installer came from ("" when it was not fetched).
  std::string installerHost;
  std::vector<std::string> (*shown)(const std::vector<std::string>& fetched);
  // Why the case does not hold under Wine, where Wine differs from Windows.
  const char* wineDiffers = nullptr;
};

void PrintTo(const SilenceCase& c, std::ostream* out) { *out << c.name; }

ServedFile& ListFile(std::map<std::string, Site>& sites) { return sites[Build().primary].files["dlListgen.txt"]; }
ServedFile& MirrorFile(std::map<std::string, Site>& sites) { return sites[kMirror].files["setup.exe"]; }
std::vector<ServedFile*> InstallerFiles(std::map<std::string, Site>& sites) {
  return {&MirrorFile(sites), &sites[Build().fallback].files["px_cab120.exe"]};
}

const SilenceCase kSilenceCases[] = {
    // The primary's failure is told as a failed try's, before the fallback.
    {"PrimaryThatNeverGreets", [](auto& sites) { sites[Build().primary].greeting = Reply::Silence(); },
     Build().fallback,
     [](const auto& fetched) {
       return Concat({{apptest::ReasonLine(Build().primary + ": Socket readln aborted"), "Disconnected"}, fetched});
     }},
    {"PrimaryThatNeverAnswersQuit", [](auto& sites) { sites[Build().primary].replies["QUIT"] = Reply::Silence(); },
     kMirror, [](const auto& fetched) { return Concat({{"Disconnected"}, fetched}); }},
    {"ListWithoutItsFinalReply", [](auto& sites) { ListFile(sites).finalReply = ""; }, Build().fallback,
     [](const auto& fetched) { return Concat({{"Disconnected"}, fetched}); }},
    {"ListOnASilentDataConnection",
     [](auto& sites) {
       ListFile(sites).sendLimit = 0;
       ListFile(sites).ending = ServedFile::Ending::Stall;
     },
     Build().fallback, [](const auto& fetched) { return Concat({{"Disconnected"}, fetched}); }},
    // The installer has started by then, and ended before the bound: the
    // report of the failed log-off closes at once, as every message box
    // once the end has been asked for.
    {"MirrorThatNeverAnswersQuit", [](auto& sites) { sites[kMirror].replies["QUIT"] = Reply::Silence(); }, kMirror,
     [](const auto& fetched) { return Concat({{"Disconnected"}, fetched}); }},
    // The mirror and the fallback fail alike: the fallback's try is the
    // last, and its failure ends the run.
    {"InstallerWithoutItsFinalReply",
     [](auto& sites) {
       for (ServedFile* file : InstallerFiles(sites)) file->finalReply = "";
     },
     "",
     [](const auto& fetched) {
       const std::vector<std::string> partly(fetched.begin(), fetched.end() - 1);
       return Concat({{"Disconnected"}, partly, {apptest::ReasonLine(kMirror + ": Socket readln aborted")},
                      {"Disconnected", "Trying another server"}, partly,
                      FailureLines(Build().fallback + ": Socket readln aborted")});
     },
     // The whole installer has arrived; the failure deletes it while the
     // digest follows it, and the start that follows must not find it.
    },
    {"InstallerOnASilentDataConnection",
     [](auto& sites) {
       for (ServedFile* file : InstallerFiles(sites)) {
         file->sendLimit = 0;
         file->ending = ServedFile::Ending::Stall;
       }
     },
     "",
     [](const auto& fetched) {
       const std::vector<std::string> partly(fetched.begin(), fetched.begin() + 3);
       return Concat({{"Disconnected"}, partly, {apptest::ReasonLine(kMirror + ": Socket send aborted")},
                      {"Disconnected", "Trying another server"}, partly,
                      FailureLines(Build().fallback + ": Socket send aborted")});
     }},
};

class AppSilence : public AppUnattended, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(AppSilence, EndsAfterTheBoundOfSilence) {
  const SilenceCase& c = GetParam();
  if (c.wineDiffers) APP_WINDOWS_BUT_NOT_WINE(c.wineDiffers);
  std::map<std::string, Site> sites = Sites();
  c.script(sites);
  FtpScriptServer server(sites, Build().port);

  apptest::RunResult run = Run(kShortTimeOut);

  EXPECT_EQ(run.exitCode, c.installerHost.empty() ? apptest::Seen(apptest::NothingInstalledCode()) : 0);
  EXPECT_EQ(Shown(run.output), c.shown(Fetched()));
  if (c.installerHost.empty()) {
    EXPECT_EQ(InstallerLog(), "");
  } else {
    EXPECT_EQ(InstallerLog(), Installed());
    for (const std::string& host : {kMirror, Build().fallback})
      if (host != c.installerHost) {
        EXPECT_EQ(server.Sessions(host), 0) << host;
      }
  }
  EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Waits, AppSilence, ::testing::ValuesIn(kSilenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The bound is one of silence: a download that keeps moving for several
// times the bound is not cut. The bound is ten times the pause, so that a
// loaded machine's own pause does not pass for the server's silence.
TEST_F(AppUnattended, SlowButMovingDownloadIsNotCut) {
  std::map<std::string, Site> sites = Sites();
  // Ten pieces a bound, over about three bounds.
  MirrorFile(sites).pieceSize = installer_.size() / 30 + 1;
  MirrorFile(sites).pauseMs = 200;
  FtpScriptServer server(sites, Build().port);
  apptest::RunResult run = Run({{"FTPPX_TIMEOUT_MS", "2000"}});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Shown(run.output), Concat({{"Disconnected"}, Fetched()}));
  EXPECT_EQ(InstallerLog(), Installed());
}

// The program ends its connections with a hard close, a reset (the
// component's sockets close with SO_LINGER 0): a primary that never greets,
// nor answers the QUIT of the failed login, is left after the bound of
// silence with a reset, not an orderly end. With
// the Windows program (tests/win32/suites/app_sequence.sh) the reset is seen here,
// outside Wine, whose own sockets take a reset for an orderly end.
TEST_F(AppUnattended, AConnectionLeftEndsWithAReset) {
  std::map<std::string, Site> sites = Sites();
  sites[Build().primary].greeting = Reply::Silence();
  FtpScriptServer server(sites, Build().port);
  apptest::RunResult run = Run(kShortTimeOut);
  EXPECT_EQ(run.exitCode, 0);
  server.WaitUntilIdle();
  EXPECT_EQ(server.Sessions(Build().primary), 1);
  EXPECT_EQ(server.Transcript(Build().primary), std::vector<std::string>{"QUIT"});
  EXPECT_EQ(server.Resets(Build().primary), 1) << "closed in order, not reset";
}

// A log-off that fails while the server is chosen leaves the choice going
// on: a list that arrived whole is used, else the fallback; the list never
// stays behind.
TEST_F(AppUnattended, FailingLogOffWhileTheServerIsChosen) {
  struct Case {
    const char* name;
    Reply quit;
    bool listFails;
    std::string installerHost;
  };
  const std::vector<Case> cases{
      {"QUIT refused", "421 Bye.\r\n", false, kMirror},
      {"QUIT answered by a reset", Reply::Reset(), false, kMirror},
      {"QUIT refused after a failed list", "421 Bye.\r\n", true, Build().fallback},
      {"QUIT answered by a reset after a failed list", Reply::Reset(), true, Build().fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log_);
    std::map<std::string, Site> sites = Sites();
    sites[Build().primary].replies["QUIT"] = c.quit;
    if (c.listFails) sites[Build().primary].replies["RETR dlListgen.txt"] = "550 Not now.\r\n";
    FtpScriptServer server(sites, Build().port);
    ExpectInstalledFrom(Run(), server, c.installerHost, c.installerHost == kMirror ? "setup.exe" : "px_cab120.exe");
  }
}

// A list larger than the bound fails its download as soon as the bound is
// passed and takes the fallback; the part received is removed.
TEST_F(AppUnattended, MirrorListBound) {
  // Lines of 16 bytes: 4096 of them fill the bound exactly.
  const std::string line = "127.0.0.4 a.exe\n";
  std::string full;
  while (full.size() < kListLimit) full += line;
  ASSERT_EQ(full.size(), kListLimit);
  struct Case {
    const char* name;
    std::string list;
    std::string installerHost;
  };
  const std::vector<Case> cases{
      {"exactly the bound", full, kMirror},
      {"one byte more", full + "x", Build().fallback},
      {"100 MB", std::string(100'000'000, 'x'), Build().fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log_);
    std::map<std::string, Site> sites = Sites(c.list);
    sites[kMirror].files["a.exe"] = {.content = installer_};
    // Sent in pieces, so that the bound is passed while the list arrives.
    ListFile(sites).pieceSize = 16384;
    FtpScriptServer server(sites, Build().port);
    ExpectInstalledFrom(Run(), server, c.installerHost, c.installerHost == kMirror ? "a.exe" : "px_cab120.exe");
  }
}

// Under a limit of memory far below what a large list would cost loaded,
// the run ends as any other does: the bound keeps the list from being read
// into memory at all.
TEST_F(AppUnattended, LargeListUnderAMemoryLimit) {
  APP_LINUX_ONLY("the limit is set with prlimit on the process, and Wine alone reserves more address space than that");
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  std::map<std::string, Site> sites = Sites(std::string(100'000'000, 'x'));
  FtpScriptServer server(sites, Build().port);
  apptest::RunOptions options = Options();
  // 256 MiB of address space: the program and its threads fit, a 100 MB
  // list loaded as lines would not.
  options.wrapper = {"prlimit", "--as=268435456", "--"};
  apptest::RunResult run = apptest::RunProgram(options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Shown(run.output), Concat({{"Disconnected"}, Fetched()}));
  EXPECT_EQ(InstallerLog(), Installed());
}

// A disk that fills while the list arrives: the list's download fails,
// the reply of the abort comes as the reply to QUIT, and the choice goes on
// with the fallback, whose small installer fits once the partial list is
// gone.
TEST_F(AppUnattended, DiskThatFillsWhileTheListArrives) {
  APP_LINUX_ONLY("the small disk is a tmpfs mounted on TMPDIR");
  if (std::string why = NoPrivateMounts(); !why.empty()) GTEST_SKIP() << why << ": the full disk is not tested";
  // Eight pages; the list is larger, the installer much smaller.
  std::string list = "127.0.0.4 setup.exe\n";
  while (list.size() < 60000) list += "127.0.0.4 setup.exe\n";
  std::map<std::string, Site> sites = Sites(list);
  ListFile(sites).pieceSize = 4096;
  FtpScriptServer server(sites, Build().port);
  apptest::RunOptions options = OnSmallDisk("32k");
  apptest::RunResult run = apptest::RunProgram(options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Shown(run.output), Concat({{"Disconnected"}, Fetched()}));
  EXPECT_EQ(server.Transcript(Build().fallback), Session("px_cab120.exe"));
  // The installer ran from the private disk, which went with the run.
  EXPECT_EQ(apptest::Lines(InstallerLog()).back(), "ended");
}

// A mirror whose installer does not fit the disk: the file that cannot be
// written fails that try, the partial file goes, and the fallback's
// smaller installer fits.
TEST_F(AppUnattended, DiskThatFillsWhileTheInstallerArrives) {
  APP_LINUX_ONLY("the small disk is a tmpfs mounted on TMPDIR");
  if (std::string why = NoPrivateMounts(); !why.empty()) GTEST_SKIP() << why << ": the full disk is not tested";
  std::map<std::string, Site> sites = Sites();
  MirrorFile(sites) = {.content = std::string(200000, 'x'), .pieceSize = 4096};
  FtpScriptServer server(sites, Build().port);
  apptest::RunOptions options = OnSmallDisk("64k");
  apptest::RunResult run = apptest::RunProgram(options);
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<std::string> shown = Shown(run.output);
  const std::string reason = apptest::ReasonLine(kMirror + ": ");
  ASSERT_EQ(std::count_if(shown.begin(), shown.end(), [&](const std::string& l) { return l.rfind(reason, 0) == 0; }), 1)
      << run.output;
  const std::vector<std::string> end = Concat({{"Disconnected", "Trying another server"}, Fetched()});
  ASSERT_GE(shown.size(), end.size());
  EXPECT_EQ(std::vector<std::string>(shown.end() - static_cast<std::ptrdiff_t>(end.size()), shown.end()), end);
  EXPECT_EQ(server.Transcript(Build().fallback), Session("px_cab120.exe"));
  EXPECT_EQ(apptest::Lines(InstallerLog()).back(), "ended");
}

// Windows: an installer that asks for administrator rights starts through
// the consent prompt, with the same arguments (the quiet ones here); when
// the user declines it, the run writes why and takes the failure road, and
// nothing stays behind. Wine runs every program
// elevated and has no prompt: the test build's seam (FTPPX_TEST_ELEVATION)
// makes the start answer as Windows does.
TEST_F(AppUnattended, InstallerThatNeedsAdministratorRights) {
  if (!Build().windows) GTEST_SKIP() << "Windows only: the consent prompt";
  {
    SCOPED_TRACE("consent given");
    FtpScriptServer server(Sites(), Build().port);
    ExpectInstalledFrom(Run({{"FTPPX_TEST_ELEVATION", "required"}}), server, kMirror, "setup.exe");
  }
  {
    SCOPED_TRACE("consent declined");
    std::filesystem::remove(log_);
    FtpScriptServer server(Sites(), Build().port);
    apptest::RunResult run = Run({{"FTPPX_TEST_ELEVATION", "refused"}});
    // The user's answer: the code of a run the user ended.
    EXPECT_EQ(run.exitCode, apptest::Seen(apptest::UserEndedCode()));
    EXPECT_EQ(Shown(run.output),
              Concat({{"Disconnected"}, Fetched(),
                      FailureLines("the installer needs administrator rights, which were refused")}));
    EXPECT_EQ(InstallerLog(), "") << "nothing ran";
    EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
  }
}

// Windows: a start that the system blocks (AppLocker or Software
// Restriction Policies, 1260; Defender, 225) is reported with the Windows
// error's number and system text, not as a bare input/output error. Wine
// blocks nothing: the test build's seam (FTPPX_TEST_START_ERROR) makes
// CreateProcessW answer so.
TEST_F(AppUnattended, BlockedStartNamesTheWindowsError) {
  if (!Build().windows) GTEST_SKIP() << "Windows only: the system's error numbers";
  for (const char* error : {"1260", "225"}) {
    SCOPED_TRACE(error);
    std::filesystem::remove(log_);
    FtpScriptServer server(Sites(), Build().port);
    apptest::RunResult run = Run({{"FTPPX_TEST_START_ERROR", error}});
    EXPECT_EQ(run.exitCode, apptest::Seen(apptest::NothingInstalledCode()));
    const std::vector<std::string> shown = Shown(run.output);
    const std::string reason = apptest::ReasonLine("cannot start ");
    const auto line = std::find_if(shown.begin(), shown.end(), [&](const std::string& l) { return l.rfind(reason, 0) == 0; });
    ASSERT_NE(line, shown.end()) << run.output;
    EXPECT_NE(line->find(std::string("(Windows error ") + error + ")"), std::string::npos) << *line;
    EXPECT_EQ(line->find("Input/output error"), std::string::npos) << *line;
    EXPECT_EQ(InstallerLog(), "") << "nothing ran";
    EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
  }
}

// A file that cannot be deleted in the end (here the private directory is
// made read-only while the installer runs) is reported in an unattended
// run, after the installer has ended.
TEST_F(AppUnattended, InstallerThatCannotBeDeletedIsReported) {
  APP_LINUX_ONLY("the directory is made read-only by a bind mount");
  if (std::string why = NoPrivateMounts(); !why.empty()) GTEST_SKIP() << why;
  FtpScriptServer server(Sites(), Build().port);
  const std::string release = scratch_ / "release";
  std::string directory = privateDir_;
  directory.pop_back();
  apptest::RunOptions options = Options({{"APP_INSTALLER_WAIT_FOR", release}, {"PX_READ_ONLY", directory}});
  // Once the installer has started: the directory read-only, then the
  // installer may end.
  options.wrapper = {"unshare", "-m", "--propagation", "private", "sh", "-c",
                     "( i=0; while ! grep -q '^started' \"$APP_INSTALLER_LOG\" 2>/dev/null && [ $i -lt 3000 ]; do "
                     "sleep 0.01; i=$((i+1)); done; mount --bind -o ro \"$PX_READ_ONLY\" \"$PX_READ_ONLY\"; "
                     ": > \"$APP_INSTALLER_WAIT_FOR\" ) </dev/null >/dev/null 2>&1 & exec \"$@\"",
                     "sh"};
  apptest::RunResult run = apptest::RunProgram(options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Shown(run.output),
            Concat({{"Disconnected"}, Fetched(),
                    {apptest::ReasonLine("cannot delete " + privateDir_ + "px_cab.exe: Read-only file system")}}));
  EXPECT_EQ(InstallerLog(), Installed());
}

// The unattended switch, as Unix and Windows users type it, is accepted
// (any other argument ends the run: app_deploy_test).
TEST_F(AppUnattended, Arguments) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> first;
  };
  const std::vector<Case> cases{
      {{"--unattended"}, {}},
      {{"/quiet"}, {}},
      {{"/QUIET"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::filesystem::remove(log_);
    FtpScriptServer server(Sites(), Build().port);
    apptest::RunResult run = Run({}, false, c.args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Shown(run.output), Concat({c.first, {"Disconnected"}, Fetched()}));
    EXPECT_EQ(InstallerLog(), Installed());
  }
}

// Progress to a pipe: a line every few seconds at most, the last one at
// the end of the transfer, never a line per block. Each names the host and
// the whole file's share in percent before the described text.
TEST_F(AppUnattended, ProgressToAPipeIsThinnedOut) {
  std::map<std::string, Site> sites = Sites();
  // About fifty blocks, whatever the installer's size.
  const std::size_t piece = std::max<std::size_t>(16, installer_.size() / 48);
  MirrorFile(sites).pieceSize = piece;
  MirrorFile(sites).pauseMs = 40;
  FtpScriptServer server(sites, Build().port);
  const auto start = std::chrono::steady_clock::now();
  apptest::RunResult run = Run();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> progress;
  for (const std::string& line : apptest::Lines(run.output))
    if (apptest::IsProgressLine(line) && line.rfind(kMirror + ": ", 0) == 0) progress.push_back(line);
  const std::size_t blocks = (installer_.size() + piece - 1) / piece;
  ASSERT_FALSE(progress.empty()) << run.output;
  EXPECT_LT(progress.size(), blocks / 4);
  EXPECT_LE(progress.size(), static_cast<std::size_t>(seconds.count()) / 5 + 2) << run.output;
  const std::string size = std::to_string(installer_.size());
  EXPECT_EQ(progress.back(), kMirror + ": 100%, " + size + " of " + size + " loaded");
  // Every share is the bytes so far in percent of the whole, rounded down.
  for (const std::string& line : progress) {
    const std::size_t percent = line.find("%, ");
    ASSERT_NE(percent, std::string::npos) << line;
    const unsigned long long shown = std::stoull(line.substr(kMirror.size() + 2, percent - kMirror.size() - 2));
    const unsigned long long received = std::stoull(line.substr(percent + 3));
    EXPECT_EQ(shown, received * 100 / installer_.size()) << line;
  }
  EXPECT_EQ(Shown(run.output), Concat({{"Disconnected"}, Fetched()}));
}

}  // namespace
