// A download through an FTP proxy (Proxy, ProxyPort, FirewallType FTUser):
// the scripted server plays the proxy, which relays the server's files.
// Its PASV reply names a data port of its own, so the data connection must
// go to the proxy, the address the control connection reached; the server
// named by Host is never contacted directly (nothing listens there).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/KXFtp.h"
#include "tests/support/fixtures/ftp_script_server.h"
#include "tests/support/fixtures/kxftp_fixture.h"
#include "tests/support/fixtures/test_env.h"

namespace {

TEST(KXFtpFtpProxy, DataConnectionGoesToTheProxyThatAnsweredPasv) {
  const std::string content(100000, 'x');
  ftptest::Site proxySite;
  proxySite.files["setup.exe"] = {.content = content};
  ftptest::FtpScriptServer server({{"127.0.0.4", proxySite}});
  testenv::ScratchDir scratch;

  kxftp::TKXFTP ftp(nullptr);
  // The mirror as the proxy knows it: an address where nothing listens.
  kxtest::AnonymousLogin(ftp, "127.0.0.9", server.Port());
  ftp.Proxy = "127.0.0.4";
  ftp.ProxyPort = server.Port();
  ftp.FirewallType = kxftp::TFirewallType::FTUser;
  ftp.Passive = true;
  ftp.TimeOut = 20000;
  EXPECT_EQ(kxtest::Outcome([&] {
              ftp.Connect();
              ftp.Mode(2);
              ftp.Download("setup.exe", scratch / "setup.exe");
              ftp.Disconnect();
            }),
            "ok");
  EXPECT_EQ(testenv::ReadFile(scratch / "setup.exe"), content);
  server.WaitUntilIdle();
  EXPECT_EQ(server.Transcript("127.0.0.4"),
            (std::vector<std::string>{"USER anonymous@127.0.0.9", "PASS guest@example.com", "TYPE I", "PASV",
                                      "RETR setup.exe", "QUIT"}));
}

}  // namespace
