// TKXFTP's single commands: the kind reported, the order of the outcome
// events, the transfer type, and the drain before each command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/KXFtp.h"
#include "tests/support/fixtures/ftp_script_server.h"
#include "tests/support/fixtures/kxftp_fixture.h"

namespace {

using kxftp::TKXFTP;
using kxtest::FailureHandler;
using kxtest::ServerAddress;
using Lines = std::vector<std::string>;

// Each test calls Start once. Start serves the given replies, logs in and connects, and only then
// records events at ReportLevel 1, where each command and each reply line arrives as a "status:
// ..." event.
class KXFtpCommandTest : public testing::Test {
 protected:
  void Start(std::map<std::string, ftptest::Reply> replies) {
    ftptest::Site site;
    site.replies = std::move(replies);
    server_ = std::make_unique<ftptest::FtpScriptServer>(std::map<std::string, ftptest::Site>{{ServerAddress, site}});
    kxtest::AnonymousLogin(ftp_, ServerAddress, server_->Port());
    ftp_.Connect();
    kxtest::RecordEvents(ftp_, events_);
    ftp_.ReportLevel = 1;
  }

  // What came after the login.
  Lines Commands() const {
    // The first two transcript lines are USER and PASS from the anonymous login.
    Lines all = server_->Transcript();
    return Lines(all.begin() + 2, all.end());
  }

  // Declared before ftp_, so ftp_ is destroyed first and the client goes away before its server
  // does.
  std::unique_ptr<ftptest::FtpScriptServer> server_;
  TKXFTP ftp_{nullptr};
  Lines events_;
};

struct CommandCase {
  const char* command;
  ftptest::Reply reply;
  // How OnFailure answers: it leaves Handled false, sets it, or is not installed at all.
  FailureHandler handler;
  Lines events;  // after the command's own status text
  std::string outcome;
};

// The kind is read off the exact command text: "CWD x" reports 0 but "cwd x" reports 14, and "PWD"
// reports 15 but "PWD " reports 14. Here 399 and 600 count as success and 4xx and 5xx fail. 500,
// 501 and 502 also report OnUnSupportedFunction, and a handler that sets Handled turns the failure
// into "ok".
TEST_F(KXFtpCommandTest, ReportsEachOutcomeByKindInOrder) {
  const CommandCase cases[] = {
      {"CWD x", "250 OK\r\n", FailureHandler::LeavesHandledFalse, {"status: 250 OK", "OnSuccess(0)"}, "ok"},
      {"cwd x", "250 OK\r\n", FailureHandler::LeavesHandledFalse, {"status: 250 OK", "OnSuccess(14)"}, "ok"},
      {"PWD", "257 \"/\"\r\n", FailureHandler::LeavesHandledFalse, {"status: 257 \"/\"", "OnSuccess(15)"}, "ok"},
      {"PWD ", "257 \"/\"\r\n", FailureHandler::LeavesHandledFalse, {"status: 257 \"/\"", "OnSuccess(14)"}, "ok"},
      {"NOOP", "399 Fine\r\n", FailureHandler::LeavesHandledFalse, {"status: 399 Fine", "OnSuccess(14)"}, "ok"},
      {"HELP", "600 Odd\r\n", FailureHandler::LeavesHandledFalse, {"status: 600 Odd", "OnSuccess(14)"}, "ok"},
      {"MKD d", "400 Busy\r\n", FailureHandler::LeavesHandledFalse, {"status: 400 Busy", "OnFailure(1)"},
       "FTPException: 400 Busy\r\n"},
      {"DELE f", "550 No\r\n", FailureHandler::LeavesHandledFalse, {"status: 550 No", "OnFailure(2)"},
       "FTPException: 550 No\r\n"},
      {"RMD d", "502 Not implemented\r\n", FailureHandler::LeavesHandledFalse,
       {"status: 502 Not implemented", "OnUnSupportedFunction(3)", "OnFailure(3)"}, "FTPException: 502 Not implemented\r\n"},
      {"SITE X", "500 What\r\n", FailureHandler::LeavesHandledFalse,
       {"status: 500 What", "OnUnSupportedFunction(14)", "OnFailure(14)"}, "FTPException: 500 What\r\n"},
      {"SITE Y", "503 Bad sequence\r\n", FailureHandler::LeavesHandledFalse, {"status: 503 Bad sequence", "OnFailure(14)"},
       "FTPException: 503 Bad sequence\r\n"},
      {"SITE Z", "599 Last\r\n", FailureHandler::LeavesHandledFalse, {"status: 599 Last", "OnFailure(14)"},
       "FTPException: 599 Last\r\n"},
      {"RMD e", "501 Syntax\r\n", FailureHandler::SetsHandled,
       {"status: 501 Syntax", "OnUnSupportedFunction(3)", "OnFailure(3) handled"}, "ok"},
      {"DELE g", "550 No\r\n", FailureHandler::Absent, {"status: 550 No"}, "FTPException: 550 No\r\n"},
      {"FEAT", "211-Features\r\n MDTM\r\n211 End\r\n", FailureHandler::LeavesHandledFalse,
       {"status: 211-Features", "status:  MDTM", "status: 211 End", "OnSuccess(14)"}, "ok"},
  };
  std::map<std::string, ftptest::Reply> replies;
  // One server answers every case, with each reply keyed by the command's full text.
  for (const auto& c : cases) replies[c.command] = c.reply;
  Start(replies);

  Lines sent;
  for (const auto& c : cases) {
    // Cleared for each case, so each case compares only its own events.
    events_.clear();
    kxtest::UseFailureHandler(ftp_, c.handler, events_);
    EXPECT_EQ(kxtest::Outcome([&] { ftp_.DoCommand(c.command); }), c.outcome) << c.command;
    // Every case's events begin with the command's own status text.
    Lines expected{"status: " + std::string(c.command)};
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    EXPECT_EQ(events_, expected) << c.command;
    sent.push_back(c.command);
  }
  // Every command reached the server in order, the failed ones too.
  EXPECT_EQ(Commands(), sent);
}

TEST_F(KXFtpCommandTest, ModeSendsTheTypeCommandOrNothing) {
  Start({{"TYPE L 8", "504 Not for this\r\n"}});
  // Of these six types only three send a command (TYPE A, TYPE I, and TYPE L 8 for 3); the other
  // three give "ok" with nothing sent and no event.
  for (int type : {0, 1, 2, 4, -1, 3}) {
    EXPECT_EQ(kxtest::Outcome([&] { ftp_.Mode(type); }), type == 3 ? "FTPException: 504 Not for this\r\n" : "ok");
  }
  EXPECT_EQ(Commands(), (Lines{"TYPE A", "TYPE I", "TYPE L 8"}));
  EXPECT_EQ(events_, (Lines{"status: TYPE A", "status: 200 Switching to Binary mode.", "OnSuccess(14)",  //
                            "status: TYPE I", "status: 200 Switching to Binary mode.", "OnSuccess(14)",  //
                            "status: TYPE L 8", "status: 504 Not for this", "OnFailure(14)"}));
}

TEST_F(KXFtpCommandTest, LeftoverReplyLinesAreDrainedBeforeTheNextCommand) {
  // "xyz" ends the reply early; "211 End" stays waiting and would answer
  // NOOP without the drain.
  Start({{"STAT", "211-Status\r\nxyz\r\n211 End\r\n"}});
  // The reply ends at "xyz", so DoCommand returns with "211 End" still unread.
  ftp_.DoCommand("STAT");
  ftp_.DoCommand("NOOP");
  EXPECT_EQ(events_, (Lines{"status: STAT", "status: 211-Status", "status: xyz", "OnSuccess(14)",  //
                            "status: NOOP", "status: 200 NOOP ok.", "OnSuccess(14)"}));
  // The reply fields hold NOOP's own reply, not the leftover line.
  EXPECT_EQ(ftp_.ReplyText, "200 NOOP ok.\r\n");
  EXPECT_EQ(ftp_.ReplyNumber, 200);
}

TEST_F(KXFtpCommandTest, RefusesACommandWithALineBreakBeforeSendingAnything) {
  Start({});
  // Each text holds a CR, an LF or both; the whole command is refused, with no event and nothing
  // sent.
  for (const char* command : {"NOOP\r\nDELE precious", "CWD a\nDELE precious", "CWD a\r"}) {
    EXPECT_EQ(kxtest::Outcome([&] { ftp_.DoCommand(command); }), "FTPException: Line break in FTP command");
  }
  ftp_.DoCommand("NOOP");
  // Only the later NOOP reached the server, so no part of a refused command was sent.
  EXPECT_EQ(Commands(), Lines{"NOOP"});
  EXPECT_EQ(events_, (Lines{"status: NOOP", "status: 200 NOOP ok.", "OnSuccess(14)"}));
}

TEST(KXFtpCommandUnconnected, RaisesNotConnectedWithoutOutcomeEvents) {
  TKXFTP ftp(nullptr);
  Lines events;
  kxtest::RecordEvents(ftp, events);
  ftp.ReportLevel = 1;
  // Unlike Download, which reports OnFailure(9) once, DoCommand and Mode raise without any event.
  EXPECT_EQ(kxtest::Outcome([&] { ftp.DoCommand("NOOP"); }), "Exception: Not Connected");
  EXPECT_EQ(kxtest::Outcome([&] { ftp.Mode(2); }), "Exception: Not Connected");
  EXPECT_EQ(events, Lines{});
}

TEST(KXFtpCommandUnconnected, OnConnectionRequiredMayConnectFirst) {
  ftptest::FtpScriptServer server({{ServerAddress, ftptest::Site{}}});
  TKXFTP ftp(nullptr);
  kxtest::AnonymousLogin(ftp, ServerAddress, server.Port());
  int calls = 0;
  // The handler connects in place and sets Handled; DoCommand then sends NOOP over that
  // connection.
  ftp.OnConnectionRequired = [&](bool& Handled) {
    ++calls;
    ftp.Connect();
    Handled = true;
  };
  ftp.DoCommand("NOOP");
  EXPECT_EQ(calls, 1);
  // One login, then NOOP: the handler ran once and the command went out once.
  EXPECT_EQ(server.Transcript(), (Lines{"USER anonymous", "PASS guest@example.com", "NOOP"}));
}

}  // namespace
