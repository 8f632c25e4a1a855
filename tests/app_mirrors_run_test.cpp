// Runs of the test build whose list names several mirrors that name the
// installer's size: they are asked together, the fallback is not, and a
// corrupt copy is never started.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fixtures/app_harness.h"
#include "tests/support/fixtures/ftp_script_server.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using apptest::Build;
using ftptest::FtpScriptServer;
using ftptest::Site;

const std::vector<std::string> kMirrors{"127.0.0.4", "127.0.0.5", "127.0.0.6"};

class AppMirrors : public apptest::AppRun {
 protected:
  Site Mirror(const std::string& content) const {
    Site site = Serving("setup.exe", content);
    site.replies["SIZE setup.exe"] = "213 " + std::to_string(content.size()) + "\r\n";
    return site;
  }
  std::string List() const {
    std::string list;
    for (const std::string& host : kMirrors) list += host + " setup.exe\n";
    return list;
  }
};

TEST_F(AppMirrors, TheListsMirrorsServeTogether) {
  std::map<std::string, Site> sites{{Build().primary, Primary(List())},
                                    {Build().fallback, Serving("px_cab120.exe", installer_)}};
  for (const std::string& host : kMirrors) sites[host] = Mirror(installer_);
  FtpScriptServer server(sites, Build().port);
  apptest::RunResult run = Run({}, false, {"--log", scratch_ / "run.log"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(InstallerLog(), Installed());
  server.WaitUntilIdle();
  // The log names each source's start and end.
  const std::string log = testenv::ReadFile(scratch_ / "run.log");
  for (const std::string& host : kMirrors) {
    EXPECT_NE(log.find("source " + host + " started"), std::string::npos) << log;
    EXPECT_NE(log.find("source " + host + " finished"), std::string::npos) << log;
  }
  // Every mirror is asked for the size, one session each; the fallback is
  // not asked at all.
  for (const std::string& host : kMirrors) {
    SCOPED_TRACE(host);
    EXPECT_EQ(server.Sessions(host), 1);
    const auto transcript = server.Transcript(host);
    EXPECT_EQ(std::count(transcript.begin(), transcript.end(), "SIZE setup.exe"), 1);
  }
  EXPECT_EQ(server.Sessions(Build().fallback), 0);
  EXPECT_EQ(PrivateFiles(), std::set<std::string>{});
}

// Mirrors that serve a changed copy of the same size: the file is refused
// by its digest and never started; the fallback then serves.
TEST_F(AppMirrors, ACorruptCopyIsNeverStarted) {
  std::string corrupt = installer_;
  corrupt[corrupt.size() / 2] ^= 0x20;
  std::map<std::string, Site> sites{{Build().primary, Primary(List())},
                                    {Build().fallback, Serving("px_cab120.exe", installer_)}};
  for (const std::string& host : kMirrors) sites[host] = Mirror(corrupt);
  FtpScriptServer server(sites, Build().port);
  apptest::RunResult run = Run();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(InstallerLog(), Installed());
  server.WaitUntilIdle();
  EXPECT_EQ(server.Sessions(Build().fallback), 1);
}

}  // namespace
