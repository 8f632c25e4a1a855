// Whole runs of the test build through real proxies (Dante, Squid) to a
// real FTP server (pyftpdlib) on the test build's addresses: the proxy
// found in the environment or on the command line, the log naming it for
// each host, a proxy's password nowhere in the output or the log, and a
// proxy that fails as such ending the run at once with its reason.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixtures/app_harness.h"
#include "tests/support/fixtures/real_proxy.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using apptest::Build;
using ftptest::ProxyKind;
using ftptest::RealProxy;

class AppProxyRun : public testing::Test {
 protected:
  void SetUp() override {
    APP_LINUX_ONLY("the proxies run beside the Linux test build");
    if (std::string why = apptest::PyFtpd::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    for (ProxyKind kind : {ProxyKind::Dante, ProxyKind::DanteWithPassword, ProxyKind::SquidStock})
      if (std::string why = RealProxy::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
    for (const std::string& dir : {tmp_, root_}) std::filesystem::create_directory(dir);
    installer_ = testenv::ReadFile(Build().installer);
    // The primary names itself as the only mirror.
    testenv::WriteFile(root_ + "/dlListgen.txt", Build().primary + " setup.exe\r\n");
    testenv::WriteFile(root_ + "/setup.exe", installer_);
    server_ = std::make_unique<apptest::PyFtpd>(Build().primary, Build().port, root_);
    // In tests/support/scripts/proxy_only_run.sh's namespace: from here on only the
    // proxies (their own users) reach the FTP server; root, which runs the
    // test build, is turned away.
    if (ProxyOnly()) {
      ASSERT_EQ(std::system(("nft add table inet ftppx_proxy_only && nft add chain inet ftppx_proxy_only out "
                             "'{ type filter hook output priority 0; }' && nft add rule inet ftppx_proxy_only out "
                             "meta skuid 0 ip daddr " + Build().primary + " tcp flags syn counter reject")
                                .c_str()),
                0);
    }
  }

  void TearDown() override {
    if (ProxyOnly()) std::system("nft delete table inet ftppx_proxy_only 2>/dev/null");
  }

  static bool ProxyOnly() {
    const char* value = std::getenv("FTPPX_PROXY_ONLY");
    return value && std::string(value) == "1";
  }

  apptest::RunResult Run(std::map<std::string, std::string> env, std::vector<std::string> args = {}) {
    apptest::RunOptions options;
    options.tmpdir = tmp_;
    env["APP_INSTALLER_LOG"] = scratch_ / "installer.log";
    // Only what a case names: no proxy of the machine's own environment.
    for (const char* name : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      env.emplace(name, "");
    options.env = env;
    args.insert(args.begin(), {"--log", log_});
    options.args = args;
    return apptest::RunProgram(options);
  }

  bool Installed() const {
    return testenv::ReadFile(scratch_ / "installer.log").find("ended") != std::string::npos;
  }
  std::string Log() const { return testenv::ReadFile(log_); }

  apptest::PortLock lock_;
  testenv::ScratchDir scratch_;
  const std::string tmp_ = scratch_ / "tmp";
  const std::string root_ = scratch_ / "primary";
  const std::string log_ = scratch_ / "run.log";
  std::string installer_;
  std::unique_ptr<apptest::PyFtpd> server_;
};

bool HasLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = apptest::Lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(AppProxyRun, InstallsThroughTheProxyOfTheEnvironment) {
  RealProxy proxy(ProxyKind::Dante);
  const std::string url = proxy.Url("socks5h");
  // all_proxy when ftp_proxy is unset; the upper-case form is read after it.
  const apptest::RunResult run = Run({{"all_proxy", url}, {"FTP_PROXY", ""}});
  EXPECT_EQ(run.exitCode, 0) << run.output << Log();
  EXPECT_TRUE(Installed());
  // Each host's connection names its proxy: the list's and the installer's.
  const std::string line = "connecting to " + Build().primary + " through the proxy " + url + " (from all_proxy)";
  const std::string log = Log();
  std::size_t count = 0;
  for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << log;
}

TEST_F(AppProxyRun, APasswordFromTheEnvironmentIsUsedAndNeverWritten) {
  RealProxy proxy(ProxyKind::DanteWithPassword);
  const std::string url = "socks5h://" + std::string(ftptest::ProxyUser) + ":" + ftptest::ProxyPassword + "@127.0.0.1:" +
                          std::to_string(proxy.Port());
  const apptest::RunResult run = Run({{"ftp_proxy", url}});
  EXPECT_EQ(run.exitCode, 0) << run.output << Log();
  EXPECT_TRUE(Installed());
  EXPECT_EQ(run.output.find(ftptest::ProxyPassword), std::string::npos);
  EXPECT_EQ(Log().find(ftptest::ProxyPassword), std::string::npos);
  EXPECT_NE(Log().find("through the proxy " + proxy.Url("socks5h") + " (from ftp_proxy)"), std::string::npos) << Log();
}

// Squid's stock rules refuse CONNECT to an FTP port: that refuses every
// host, so the run ends on the first, with the proxy's own words.
TEST_F(AppProxyRun, AProxyThatRefusesEndsTheRunWithItsReason) {
  RealProxy proxy(ProxyKind::SquidStock);
  const apptest::RunResult run = Run({}, {"--proxy", proxy.Url("http")});
  EXPECT_EQ(run.exitCode, apptest::Seen(apptest::NothingInstalledCode()));
  EXPECT_FALSE(Installed());
  const std::string reason =
      "the proxy " + proxy.Url("http") + " refused the connection: \"HTTP/1.1 403 Forbidden\"";
  EXPECT_TRUE(HasLine(run.output, apptest::ReasonLine(reason))) << run.output;
  // Neither a second host nor the fallback was tried.
  EXPECT_EQ(Log().find("trying"), std::string::npos) << Log();
}

TEST_F(AppProxyRun, AProxyThatIsNotThereEndsTheRun) {
  const std::string url = "socks5://127.0.0.1:" + std::to_string(ftptest::UnusedLoopbackPort());
  const apptest::RunResult run = Run({{"ftp_proxy", url}});
  EXPECT_EQ(run.exitCode, apptest::Seen(apptest::NothingInstalledCode()));
  EXPECT_NE(run.output.find("the proxy " + url + " cannot be reached"), std::string::npos) << run.output;
}

// --proxy none goes direct whatever the environment names; so does a host
// that no_proxy exempts.
TEST_F(AppProxyRun, DirectWhenTheOptionOrNoProxySaysSo) {
  const std::string dead = "socks5://127.0.0.1:" + std::to_string(ftptest::UnusedLoopbackPort());
  struct Case {
    const char* label;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"--proxy none", {{"ftp_proxy", dead}}, {"--proxy", "none"}},
      {"no_proxy range", {{"ftp_proxy", dead}, {"no_proxy", "127.0.0.0/8"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(scratch_ / "installer.log");
    std::filesystem::remove(log_);
    const apptest::RunResult run = Run(c.env, c.args);
    // Where only the proxies reach the server, the direct way fails: the
    // proof that the other cases went through the proxy.
    EXPECT_EQ(run.exitCode, ProxyOnly() ? apptest::Seen(apptest::NothingInstalledCode()) : 0) << run.output;
    EXPECT_EQ(Installed(), !ProxyOnly());
    EXPECT_NE(Log().find("connecting to " + Build().primary + " directly"), std::string::npos) << Log();
  }
}

TEST_F(AppProxyRun, APasswordOnTheCommandLineIsRefused) {
  const apptest::RunResult run = Run({}, {"--proxy", "socks5://u:hunter2@127.0.0.1:1080"});
  EXPECT_EQ(run.exitCode, apptest::Seen(apptest::BadCommandLineCode()));
  EXPECT_FALSE(Installed());
  EXPECT_EQ(run.output.find("hunter2"), std::string::npos) << run.output;
  EXPECT_EQ(Log().find("hunter2"), std::string::npos) << Log();
}

}  // namespace
