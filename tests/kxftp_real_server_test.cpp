// TKXFTP downloads from real FTP servers of Debian's packages (vsftpd and
// pyftpdlib) on loopback, in passive and active mode, at the sizes where a
// block boundary or a large transfer could go wrong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "net/KXFtp.h"
#include "tests/support/fixtures/kxftp_fixture.h"
#include "tests/support/fixtures/real_ftp_server.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using ftptest::FtpServerKind;
using kxftp::TKXFTP;

// Points the client at the server for an anonymous login.
void AnonymousLogin(TKXFTP& ftp, const ftptest::RealFtpServer& server, bool passive) {
  kxtest::AnonymousLogin(ftp, "127.0.0.1", server.Port());
  ftp.Passive = passive;
}

class KXFtpRealServer : public testing::TestWithParam<std::tuple<FtpServerKind, bool>> {};

TEST_P(KXFtpRealServer, DownloadsEverySizeIntact) {
  const auto [kind, passive] = GetParam();
  if (const std::string why = ftptest::RealFtpServer::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
  ftptest::RealFtpServer server(kind);
  testenv::ScratchDir scratch;

  TKXFTP ftp(nullptr);
  AnonymousLogin(ftp, server, passive);
  int successes = 0;
  ftp.OnSuccess = [&](kxftp::TCmdType kind) { successes += kind == kxftp::TCmdType::Download; };
  ftp.Connect();
  ftp.Mode(2);

  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                 std::size_t{65537}, std::size_t{100} << 20}) {
    SCOPED_TRACE(std::string(server.Name()) + (passive ? " passive, " : " active, ") + std::to_string(size) + " bytes");
    const std::string name = "file-" + std::to_string(size) + ".bin";
    server.AddRandomFile(name, size, static_cast<std::uint32_t>(size) + 1);
    const std::string local = scratch / name;
    const int before = successes;
    ftp.Download(name, local);
    EXPECT_EQ(successes, before + 1);
    EXPECT_EQ(ftp.BytesTotal, static_cast<std::int32_t>(size));
    EXPECT_EQ(std::filesystem::file_size(local), size);
    EXPECT_TRUE(ftptest::SameFileContent(local, server.Root() + "/" + name));
    std::filesystem::remove(local);
    std::filesystem::remove(server.Root() + "/" + name);
  }
  ftp.Disconnect();
  EXPECT_FALSE(ftp.FConnected);
}

TEST_P(KXFtpRealServer, MissingFileIsRefusedWithTheServersLine) {
  const auto [kind, passive] = GetParam();
  if (const std::string why = ftptest::RealFtpServer::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
  ftptest::RealFtpServer server(kind);
  testenv::ScratchDir scratch;
  TKXFTP ftp(nullptr);
  AnonymousLogin(ftp, server, passive);
  ftp.Connect();
  ftp.Mode(2);
  try {
    ftp.Download("missing.bin", scratch / "missing.bin");
    ADD_FAILURE() << "a missing file was not refused";
  } catch (const kxftp::FTPException& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 4), "550 ");
  }
  EXPECT_FALSE(std::filesystem::exists(scratch / "missing.bin"));
  // The session goes on.
  server.AddFile("after.txt", "still here\n");
  ftp.Download("after.txt", scratch / "after.txt");
  EXPECT_EQ(testenv::ReadFile(scratch / "after.txt"), "still here\n");
}

// With AskSize the total is known from the first block on, whether or not
// the server names it in its reply to RETR (pyftpdlib does not), and the
// progress reaches it; a missing file is still refused by RETR's reply.
TEST_P(KXFtpRealServer, AskSizeGivesProgressItsTotal) {
  const auto [kind, passive] = GetParam();
  if (const std::string why = ftptest::RealFtpServer::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
  ftptest::RealFtpServer server(kind);
  testenv::ScratchDir scratch;
  TKXFTP ftp(nullptr);
  AnonymousLogin(ftp, server, passive);
  ftp.AskSize = true;
  std::vector<std::pair<std::int32_t, std::int32_t>> progress;  // received, total
  ftp.OnPacketRecvd = [&](px::TObject*) { progress.emplace_back(ftp.BytesRecvd(), ftp.BytesTotal); };
  ftp.Connect();
  ftp.Mode(2);
  constexpr std::int32_t kSize = 3 << 20;
  server.AddRandomFile("big.bin", kSize, 7);
  ftp.Download("big.bin", scratch / "big.bin");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().second, kSize);
  EXPECT_EQ(progress.back(), std::make_pair(kSize, kSize));
  EXPECT_TRUE(ftptest::SameFileContent(scratch / "big.bin", server.Root() + "/big.bin"));
  try {
    ftp.Download("missing.bin", scratch / "missing.bin");
    ADD_FAILURE() << "a missing file was not refused";
  } catch (const kxftp::FTPException& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 4), "550 ");
  }
  ftp.Disconnect();
}

// The test cuts the data connection midway: it destroys the server's end
// of it (ss -K), which resets the connection. Without ResumeBroken the
// download fails; with it the rest comes after REST into the same file, and
// the file is the server's.
TEST_P(KXFtpRealServer, ResumesADataConnectionCutMidway) {
  const auto [kind, passive] = GetParam();
  if (const std::string why = ftptest::RealFtpServer::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
  if (geteuid() != 0 || std::system("ss -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "cutting needs ss -K as root";
  ftptest::RealFtpServer server(kind);
  testenv::ScratchDir scratch;
  constexpr std::int32_t kSize = 64 << 20;
  server.AddRandomFile("big.bin", kSize, 11);
  for (const bool resume : {false, true}) {
    SCOPED_TRACE(resume ? "resumed" : "not resumed");
    TKXFTP ftp(nullptr);
    AnonymousLogin(ftp, server, passive);
    ftp.ResumeBroken = resume;
    ftp.ReportLevel = TKXFTP::LevelDialogue;
    std::vector<std::string> restarts;
    ftp.OnStatus = [&](px::TObject*, const std::string& text) {
      if (text.rfind("REST ", 0) == 0) restarts.push_back(text);
    };
    bool cut = false;
    std::int32_t last = 0;
    bool backwards = false;
    ftp.OnPacketRecvd = [&](px::TObject*) {
      backwards = backwards || ftp.BytesRecvd() < last;
      last = ftp.BytesRecvd();
      if (cut || ftp.BytesRecvd() < kSize / 4) return;
      cut = true;
      // The server's end of the data connection: its local port is the
      // data socket's remote one.
      const int port = px::ntohs(ftp.DataSocket()->RemoteAddress().sin_port);
      const std::string command = "ss -K src 127.0.0.1 sport = :" + std::to_string(port) + " >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0);
    };
    ftp.Connect();
    ftp.Mode(2);
    const std::string outcome = kxtest::Outcome([&] { ftp.Download("big.bin", scratch / "big.bin"); });
    EXPECT_TRUE(cut);
    EXPECT_FALSE(backwards);
    if (resume) {
      EXPECT_EQ(outcome, "ok");
      ASSERT_EQ(restarts.size(), 1u);
      EXPECT_GE(std::stoll(restarts[0].substr(5)), kSize / 4);
      EXPECT_EQ(ftp.BytesTotal, kSize);
      EXPECT_TRUE(ftptest::SameFileContent(scratch / "big.bin", server.Root() + "/big.bin"));
    } else {
      EXPECT_NE(outcome, "ok");
      EXPECT_TRUE(restarts.empty());
      EXPECT_LT(std::filesystem::file_size(scratch / "big.bin"), static_cast<std::uintmax_t>(kSize));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, KXFtpRealServer,
                         testing::Combine(testing::Values(FtpServerKind::Vsftpd, FtpServerKind::Pyftpdlib),
                                          testing::Bool()),
                         [](const auto& info) {
                           return std::string(ftptest::KindName(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) ? "_passive" : "_active");
                         });

}  // namespace
