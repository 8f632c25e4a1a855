// The program against a real FTP server from Debian's packages (pyftpdlib)
// on the test build's addresses: one server is primary and mirror, another
// the fallback.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixtures/app_harness.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using apptest::Build;

TEST(AppRealServer, PrimaryMirrorAndFallback) {
  if (std::string why = apptest::PyFtpd::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  apptest::PortLock lock;
  testenv::ScratchDir scratch;
  const std::string tmp = scratch / "tmp";
  const std::string primaryRoot = scratch / "primary";
  const std::string fallbackRoot = scratch / "fallback";
  for (const std::string& dir : {tmp, primaryRoot, fallbackRoot}) std::filesystem::create_directory(dir);
  const std::string installer = testenv::ReadFile(Build().installer);
  // The primary names itself as the only mirror.
  testenv::WriteFile(primaryRoot + "/dlListgen.txt", Build().primary + " paginex setup.exe\r\n");
  testenv::WriteFile(primaryRoot + "/paginex setup.exe", installer);
  apptest::PyFtpd primary(Build().primary, Build().port, primaryRoot);
  apptest::PyFtpd fallback(Build().fallback, Build().port, fallbackRoot);

  const std::string log = scratch / "installer.log";
  const std::string privateDir = tmp + "/ftpPX-" + std::to_string(getuid()) + "/";
  apptest::RunOptions options;
  options.tmpdir = tmp;
  options.env = {{"APP_INSTALLER_LOG", log}};
  // pyftpdlib names no size in its reply to RETR; its answer to SIZE gives
  // the total.
  const std::vector<std::string> fetched{"Disconnected", "Connected", "DoCommand success", "Beginning Data Transfer",
                                         std::to_string(installer.size()) + " of " + std::to_string(installer.size()) + " loaded", "Data Transfer Complete",
                                         "Data Transfer Complete"};
  const std::string installed = "started " + privateDir + "px_cab.exe 700\nended\n";

  for (const char* road : {"mirror", "fallback"}) {
    SCOPED_TRACE(road);
    std::filesystem::remove(log);
    apptest::RunResult run = apptest::RunProgram(options);
    EXPECT_EQ(run.exitCode, 0);
    // The console's progress names the host and the share before the
    // described text, which is compared here.
    std::vector<std::string> lines = apptest::Lines(run.output);
    for (std::string& line : lines) line = apptest::DescribedProgress(line);
    EXPECT_EQ(lines, fetched);
    EXPECT_EQ(testenv::ReadFile(log), installed);
    EXPECT_TRUE(std::filesystem::is_empty(privateDir));
    // Each road is the only one that serves the installer: without the
    // list the next run takes the fallback, which has it only then.
    std::filesystem::remove(primaryRoot + "/dlListgen.txt");
    std::filesystem::remove(primaryRoot + "/paginex setup.exe");
    testenv::WriteFile(fallbackRoot + "/px_cab120.exe", installer);
  }
}

}  // namespace
