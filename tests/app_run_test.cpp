// The run (app/DownloadRun.h) without any window: in this process, against
// the scripted FTP server, with a view that records what the run shows and
// the component's events routed to the run by TRunEvents, as the window's
// handlers route them. Each road ends with its outcome.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/DownloadRun.h"
#include "app/RunEvents.h"
#include "app/RunLog.h"
#include "net/KXFtp.h"
#include "tests/support/fixtures/app_harness.h"
#include "tests/support/fixtures/ftp_script_server.h"
#include "tests/support/fixtures/message_pump.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using ftpmain::TRunEnd;
using ftpmain::TRunMessage;
using ftpmain::TRunStage;
using ftptest::FtpScriptServer;
using ftptest::Site;

const std::string kPrimary = "127.0.0.2";
const std::string kFallback = "127.0.0.3";
const std::string kMirror = "127.0.0.4";

// What a run showed, in order, and how it asked to end.
class RecordingView final : public ftpmain::TRunView {
 public:
  void Stage(TRunStage stage) override {
    switch (stage) {
      case TRunStage::FetchingInstaller:
        shown.push_back("stage: fetching");
        break;
      case TRunStage::TryingAnotherServer:
        shown.push_back("stage: trying another server");
        break;
      case TRunStage::WaitingForInstaller:
        shown.push_back("stage: waiting");
        break;
    }
  }
  void ResetProgress() override {}
  void Progress(const ftpmain::TRunProgress& progress) override { lastReceived = progress.Received; }
  void Message(TRunMessage message, const std::string& reason) override {
    const char* names[] = {"connection failed", "host not resolved", "unsupported",
                           "try failed",        "download failed",   "not deleted",
                           "installer ended"};
    shown.push_back(std::string(names[static_cast<int>(message)]) + ": " + reason);
  }
  // The loop sees the end as soon as the run asks for it.
  bool EndAsked() const override { return ends > 0; }
  void End(const ftpmain::TRunOutcome&) override { ++ends; }
  void KeepLive() override {}

  std::vector<std::string> shown;
  std::uint64_t lastReceived = 0;
  int ends = 0;
};

// Ends with 3, leaving a mark: the outcome must carry the installer's own
// exit code.
const std::string kInstaller = "#!/bin/sh\n: > \"$FTPPX_RUN_TEST_MARK\"\nexit 3\n";

class AppRunWithoutView : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(base_);
    ::chmod(base_.c_str(), 0700);
    ::setenv("TMPDIR", base_.c_str(), 1);
    ::setenv("FTPPX_RUN_TEST_MARK", mark_.c_str(), 1);
    testenv::WriteFile(scratch_ / "installer", kInstaller);
    digest_ = apptest::Capture({"/usr/bin/sha256sum", scratch_ / "installer"}).substr(0, 64);
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    ::unsetenv("FTPPX_RUN_TEST_MARK");
  }

  ftpmain::TRunSetup Setup(std::uint16_t port, bool unattended) const {
    ftpmain::TRunSetup setup;
    setup.Settings = {kPrimary.c_str(), kFallback.c_str(), "tester@paginex.example",
                      "http://www.paginex.example/client/newuser/", port, digest_.c_str(), "", "1.0.0.0"};
    setup.Unattended = unattended;
    // Nothing here stays silent for long; a hanging server must not hang
    // the test either.
    setup.UnattendedTimeOutMs = 20000;
    return setup;
  }

  static Site Serving(const std::string& name, const std::string& content) {
    Site site;
    site.files[name] = {.content = content};
    return site;
  }
  static Site Listing(const std::optional<std::string>& list) {
    Site site;
    if (list) site.files["dlListgen.txt"] = {.content = *list};
    return site;
  }

  // A list server that answers TYPE with 502, which the component reports
  // as an unsupported command.
  static Site RefusingType(const std::string& list) {
    Site site = Listing(list);
    site.replies["TYPE I"] = "502 Command not implemented.\r\n";
    return site;
  }

  // The names left in the run's private folder.
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    const std::string folder = base_ + "/ftpPX-" + std::to_string(::geteuid());
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
  }

  testenv::ScratchDir scratch_;
  std::string base_ = scratch_ / "tmp";
  std::string mark_ = scratch_ / "mark";
  std::string digest_;
};

// Every road of a run, each with the outcome it ends with and what it
// showed. A failed try shows nothing with a window and one line without.
TEST_F(AppRunWithoutView, EachRoadEndsWithItsOutcome) {
  const std::string list = kMirror + " setup.exe\n";
  const std::string wrong = kInstaller + "# not the installer\n";
  const std::string missing = "550 Failed to open file.";
  struct Case {
    const char* name;
    std::map<std::string, Site> sites;
    bool unattended;
    TRunEnd end;
    std::string reason;
    std::vector<std::string> shown;
    bool installerRan;
    // A line the log has (empty: none looked for).
    std::string logged = {};
  };
  const std::string primaryDown = kPrimary + ": Connection Failed";
  const std::vector<Case> cases{
      {"installed from the drawn mirror",
       {{kPrimary, Listing(list)}, {kMirror, Serving("setup.exe", kInstaller)}},
       false,
       TRunEnd::Installed,
       "the installer ended with exit code 3",
       {"stage: fetching", "stage: waiting", "installer ended: the installer ended with exit code 3"},
       true},
      {"installed from the fallback when there is no list",
       {{kPrimary, Listing(std::nullopt)}, {kFallback, Serving("px_cab120.exe", kInstaller)}},
       true,
       TRunEnd::Installed,
       "the installer ended with exit code 3",
       {"stage: fetching", "stage: waiting", "installer ended: the installer ended with exit code 3"},
       true},
      {"the primary down: the fallback, and an unattended run tells the primary's failure as a failed try",
       {{kFallback, Serving("px_cab120.exe", kInstaller)}},
       true,
       TRunEnd::Installed,
       "the installer ended with exit code 3",
       {"try failed: " + primaryDown, "stage: fetching", "stage: waiting",
        "installer ended: the installer ended with exit code 3"},
       true,
       "no mirror list: " + primaryDown},
      {"the primary down, with a window: the log alone has it",
       {{kFallback, Serving("px_cab120.exe", kInstaller)}},
       false,
       TRunEnd::Installed,
       "the installer ended with exit code 3",
       {"stage: fetching", "stage: waiting", "installer ended: the installer ended with exit code 3"},
       true,
       "no mirror list: " + primaryDown},
      {"every host failed, with a window",
       {{kPrimary, Listing(list)}, {kMirror, Site{}}, {kFallback, Site{}}},
       false,
       TRunEnd::EveryHostFailed,
       kFallback + ": " + missing + "\r\n",
       {"stage: fetching", "stage: trying another server", "download failed: " + kFallback + ": " + missing + "\r\n",
        "stage: waiting"},
       false},
      {"every host failed, unattended: each failed try is told",
       {{kPrimary, Listing(list)}, {kMirror, Site{}}, {kFallback, Site{}}},
       true,
       TRunEnd::EveryHostFailed,
       kFallback + ": " + missing + "\r\n",
       {"stage: fetching", "try failed: " + kMirror + ": " + missing + "\r\n", "stage: trying another server",
        "download failed: " + kFallback + ": " + missing + "\r\n", "stage: waiting"},
       false},
      {"the last host's file refused",
       {{kPrimary, Listing(list)},
        {kMirror, Serving("setup.exe", wrong)},
        {kFallback, Serving("px_cab120.exe", wrong)}},
       false,
       TRunEnd::FileRefused,
       "",
       {},
       false},
      {"a command refused while the server is chosen ends the run; the reason names no host",
       {{kPrimary, RefusingType(list)}, {kMirror, Serving("setup.exe", kInstaller)}},
       false,
       TRunEnd::EveryHostFailed,
       "502 Command not implemented.\r\n",
       {"unsupported: ", "download failed: 502 Command not implemented.\r\n", "stage: fetching", "stage: waiting"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(mark_);
    FtpScriptServer server(c.sites);
    RecordingView view;
    ftpmain::TDownloadRun run(view);
    kxftp::TKXFTP ftp(nullptr);
    ftpmain::TRunEvents events(run);
    events.Bind(ftp);
    const std::string logPath = scratch_ / "run.log";
    std::filesystem::remove(logPath);
    ftpmain::TRunLog log;
    std::string notOpened;
    ASSERT_TRUE(log.Open(logPath, notOpened)) << notOpened;
    ftpmain::TRunSetup setup = Setup(server.Port(), c.unattended);
    setup.Log = &log;
    run.Start(ftp, setup);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return run.InstallerCheck(); })) << "the run does not end";
    // The log names the one failure that ended the run, not the steps
    // that fail after it for its sake (no connection, no file to start).
    std::vector<std::string> failures;
    for (const std::string& line : apptest::Lines(testenv::ReadFile(logPath)))
      if (line.find(' ') != std::string::npos && line.compare(line.find(' ') + 1, 8, "failed: ") == 0) failures.push_back(line);
    EXPECT_EQ(failures.size(), c.end == TRunEnd::Installed ? 0u : 1u) << testenv::ReadFile(logPath);
    if (!c.logged.empty()) {
      EXPECT_NE(testenv::ReadFile(logPath).find(" " + c.logged + "\n"), std::string::npos) << testenv::ReadFile(logPath);
    }
    const ftpmain::TRunOutcome outcome = run.Outcome();
    EXPECT_EQ(outcome.End, c.end);
    if (c.end == TRunEnd::FileRefused) {
      EXPECT_EQ(outcome.Reason.rfind(kFallback + ": the SHA-256 digest of the download, ", 0), 0u) << outcome.Reason;
      EXPECT_EQ(view.shown.size(), 4u);
    } else {
      EXPECT_EQ(outcome.Reason, c.reason);
      EXPECT_EQ(view.shown, c.shown);
    }
    if (c.end == TRunEnd::Installed) {
      EXPECT_EQ(outcome.InstallerExitCode, 3u);
    }
    EXPECT_EQ(std::filesystem::exists(mark_), c.installerRan);
    EXPECT_GE(view.ends, 1);
    EXPECT_EQ(Left(), std::vector<std::string>{}) << "nothing downloaded stays";
  }
}

// Without its private folder the run fetches nothing and says why; the
// folder is asked for once, before any connection.
TEST_F(AppRunWithoutView, NoPrivateFolderEndsBeforeAnyConnection) {
  ::chmod(base_.c_str(), 0777);
  FtpScriptServer server({{kPrimary, Listing(kMirror + " setup.exe\n")}});
  RecordingView view;
  ftpmain::TDownloadRun run(view);
  kxftp::TKXFTP ftp(nullptr);
  ftpmain::TRunEvents events(run);
  events.Bind(ftp);
  run.Start(ftp, Setup(server.Port(), true));
  EXPECT_EQ(run.Outcome().End, TRunEnd::NoPrivateFolder);
  EXPECT_EQ(view.shown, (std::vector<std::string>{"download failed: no private temporary directory can be used"}));
  EXPECT_EQ(server.Sessions(kPrimary), 0);
  EXPECT_FALSE(std::filesystem::exists(mark_));
}

// A run left before its end (the close box) counts as cancelled; the first
// end a run reaches is its outcome.
TEST_F(AppRunWithoutView, LeftBeforeItsEndIsCancelled) {
  RecordingView view;
  ftpmain::TDownloadRun run(view);
  EXPECT_EQ(run.Outcome().End, TRunEnd::Cancelled);
  run.Fail(TRunEnd::NotStarted, "first");
  run.Fail(TRunEnd::EveryHostFailed, "second");
  EXPECT_EQ(run.Outcome().End, TRunEnd::NotStarted);
  EXPECT_EQ(run.Outcome().Reason, "first");
  EXPECT_EQ(view.shown, (std::vector<std::string>{"download failed: first"})) << "later messages close at once";
}

}  // namespace
