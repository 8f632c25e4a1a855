// Ranges of one file fetched from several servers at once on one thread,
// each over a data connection read as its notifications come: the bytes land
// at their offsets, a range stops at its end (ABOR), REST refused fails the
// setup, a cut ends a range short, and a host silent after ABOR is given up
// within the bound.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "net/KXFtp.h"
#include "net/KXFtpRange.h"
#include "tests/support/fixtures/ftp_script_server.h"
#include "tests/support/fixtures/kxftp_fixture.h"
#include "tests/support/fixtures/message_pump.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using kxftp::TKXFTP;
using kxftp::TRangeTransfer;
using Lines = std::vector<std::string>;

std::string Payload(std::size_t size) {
  std::mt19937 generator(static_cast<unsigned>(size));
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

const std::string Content = Payload(300000);
constexpr const char* SiteA = "127.0.0.2";
constexpr const char* SiteB = "127.0.0.3";

// A site serving f.bin in pieces, so that both transfers are under way at
// the same time.
ftptest::Site Serving(const std::string& content = Content) {
  ftptest::Site site;
  site.files["f.bin"] = {.content = content, .pieceSize = 16384, .pauseMs = 2};
  return site;
}

std::unique_ptr<TKXFTP> LoggedIn(const char* address, std::uint16_t port) {
  auto ftp = std::make_unique<TKXFTP>(nullptr);
  kxtest::AnonymousLogin(*ftp, address, port);
  ftp->Passive = true;
  ftp->Connect();
  return ftp;
}

TEST(KXFtpRange, TwoServersFillTheirHalvesOfOneFile) {
  ftptest::FtpScriptServer server({{SiteA, Serving()}, {SiteB, Serving()}});
  testenv::ScratchDir scratch;
  const std::string path = scratch / "f.bin";
  const std::uint64_t half = Content.size() / 2;
  {
    auto a = LoggedIn(SiteA, server.Port());
    auto b = LoggedIn(SiteB, server.Port());
    px::TFileStream file(path);
    TRangeTransfer first(*a, file);
    TRangeTransfer second(*b, file);
    std::uint64_t blocks = 0;
    first.OnBlock = [&](std::uint64_t offset, std::uint64_t count) {
      EXPECT_LE(offset + count, half);
      blocks += count;
    };
    second.OnBlock = [&](std::uint64_t offset, std::uint64_t count) {
      EXPECT_GE(offset, half);
      blocks += count;
    };
    first.Start("f.bin", 0, half);
    second.Start("f.bin", half, Content.size(), true);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return first.Ended() && second.Ended(); }));
    EXPECT_TRUE(first.Complete());
    EXPECT_TRUE(second.Complete());
    EXPECT_EQ(first.Failure(), "");
    EXPECT_EQ(blocks, Content.size());
    first.Finish(5000);
    second.Finish(5000);
    a->Disconnect();
    b->Disconnect();
  }
  EXPECT_EQ(testenv::ReadFile(path), Content);
  server.WaitUntilIdle();
  // The first range ends before the server's data: ABOR. The second runs
  // to the file's end from its offset.
  EXPECT_EQ(server.Transcript(SiteA), (Lines{"USER anonymous", "PASS guest@example.com", "PASV", "RETR f.bin", "ABOR", "NOOP", "QUIT"}));
  EXPECT_EQ(server.Transcript(SiteB), (Lines{"USER anonymous", "PASS guest@example.com", "PASV", "REST 150000", "RETR f.bin", "QUIT"}));
}

TEST(KXFtpRange, SetupRefusals) {
  const struct {
    const char* name;
    std::map<std::string, ftptest::Reply> replies;
    std::uint64_t begin;
    std::string outcome;
  } cases[] = {
      {"REST refused", {{"REST", "502 Not implemented.\r\n"}}, 1000, "FTPException: 502 Not implemented.\r\n"},
      {"RETR refused", {{"RETR", "550 No such file.\r\n"}}, 0, "FTPException: 550 No such file.\r\n"},
      {"PASV refused", {{"PASV", "500 No.\r\n"}}, 1000, "FTPException: 500 No.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ftptest::Site site = Serving();
    site.replies = c.replies;
    ftptest::FtpScriptServer server({{SiteA, site}});
    testenv::ScratchDir scratch;
    auto ftp = LoggedIn(SiteA, server.Port());
    bool failed = false;
    ftp->OnFailure = [&](bool&, kxftp::TCmdType) { failed = true; };
    px::TFileStream file(scratch / "f.bin");
    TRangeTransfer range(*ftp, file);
    EXPECT_EQ(kxtest::Outcome([&] { range.Start("f.bin", c.begin, Content.size()); }), c.outcome);
    EXPECT_FALSE(failed) << "a range's refusal is the caller's to report";
    EXPECT_EQ(ftp->DataSocket(), nullptr);
  }
}

// A server that cuts the data inside the range: the range ends short, with
// no failure (an orderly close), and what arrived is where it belongs.
TEST(KXFtpRange, ACutEndsTheRangeShort) {
  ftptest::Site site = Serving();
  site.files["f.bin"].cuts = {200000};
  ftptest::FtpScriptServer server({{SiteA, site}});
  testenv::ScratchDir scratch;
  auto ftp = LoggedIn(SiteA, server.Port());
  px::TFileStream file(scratch / "f.bin");
  TRangeTransfer range(*ftp, file);
  range.Start("f.bin", 100000, Content.size(), true);
  ASSERT_TRUE(testsupport::PumpUntil([&] { return range.Ended(); }));
  EXPECT_FALSE(range.Complete());
  EXPECT_EQ(range.Next(), 200000u);
  EXPECT_EQ(range.Failure(), "");
  // The late 426 of the cut is the transfer's end.
  EXPECT_EQ(kxtest::Outcome([&] { range.Finish(5000); }), "ok");
  EXPECT_EQ(testenv::ReadFile(scratch / "f.bin").substr(100000), Content.substr(100000, 100000));
}

// A server that stops sending inside the range and then does not answer
// ABOR: the end is given up after the bound, with a reason that says so.
TEST(KXFtpRange, AHostSilentAfterAbortIsGivenUpWithinTheBound) {
  ftptest::Site site = Serving();
  site.files["f.bin"].sendLimit = 50000;
  site.files["f.bin"].ending = ftptest::ServedFile::Ending::Stall;
  site.replies["ABOR"] = ftptest::Reply::Silence();
  ftptest::FtpScriptServer server({{SiteA, site}});
  testenv::ScratchDir scratch;
  auto ftp = LoggedIn(SiteA, server.Port());
  px::TFileStream file(scratch / "f.bin");
  TRangeTransfer range(*ftp, file);
  range.Start("f.bin", 0, Content.size());
  ASSERT_TRUE(testsupport::PumpUntil([&] { return range.Next() == 50000; }));
  EXPECT_FALSE(range.Ended());
  EXPECT_EQ(kxtest::Outcome([&] { range.Finish(300); }), "FTPException: the host stopped answering");
}

}  // namespace
