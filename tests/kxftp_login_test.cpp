// TKXFTP's login and log-off against the scripted server: the commands sent
// and the events and status texts reported, each compared as a whole.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "net/KXFtp.h"
#include "tests/support/fixtures/ftp_script_server.h"
#include "tests/support/fixtures/kxftp_fixture.h"
#include "tests/support/fixtures/named_cases.h"

namespace {

using kxftp::TFirewallType;
using kxftp::TKXFTP;
using kxtest::ServerAddress;
using Lines = std::vector<std::string>;
using testsupport::PrintTo;

// One row of the login table: the site the scripted server plays, a setup run after the anonymous
// login is set, and the expected command transcript, event and status lines, and outcome text
// ("ok" or the exception text) from kxtest::Outcome.
struct LoginCase {
  const char* name;
  ftptest::Site site;
  std::function<void(TKXFTP&, Lines& events)> setup;
  Lines transcript;
  Lines events;
  std::string outcome;
};

// Only the listed commands get scripted replies. Keys may name a command alone or with its
// argument, as "USER fwuser" below. Other commands get the server's own answers, such as the 331
// and 230 in NormalLogin.
ftptest::Site WithReplies(std::map<std::string, ftptest::Reply> replies, ftptest::Reply greeting = "220 Ready\r\n") {
  ftptest::Site site;
  site.greeting = greeting;
  site.replies = std::move(replies);
  return site;
}

// Events for an ordinary login at ReportLevel 1. PASS is reported without its argument, so the
// password never reaches a status text. Cases with another greeting or an extra step reuse it from
// element 1 onward, replacing the "220 Ready" line.
const Lines NormalLogin = {"status: 220 Ready",       "status: USER anonymous", "status: 331 Please specify the password.",
                           "status: PASS ",           "status: 230 Login successful.", "OnConnect"};
// The shared tail of every failed login: the component sends QUIT, reports the 221 reply, fires
// OnDisconnect and only then reports "Disconnected".
const Lines LoggedOffAfterFailure = {"status: QUIT", "status: 221 Goodbye.", "OnDisconnect", "status: Disconnected"};

// Concatenates the parts in the order given. The braced lists in the table become Lines here.
Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Leaves the anonymous login from kxtest::AnonymousLogin unchanged.
void NoSetup(TKXFTP&, Lines&) {}

// Taken together, the rows show that a 400 greeting and a 400 reply to USER count as success. The
// 401, 421, 530 and 599 replies make Connect throw, fire OnConnectionFailed and log off.
const LoginCase LoginCases[] = {
    {"one-line greeting", WithReplies({}), NoSetup, {"USER anonymous", "PASS guest@example.com"}, NormalLogin, "ok"},
    {"three-line greeting is read whole",
     WithReplies({}, "220-Hello\r\n second line\r\n220 Ready\r\n"),
     NoSetup,
     {"USER anonymous", "PASS guest@example.com"},
     Join({{"status: 220-Hello", "status:  second line"}, NormalLogin}),
     "ok"},
    {"greeting 421 fails and logs off",
     WithReplies({}, "421 Too many users\r\n"),
     NoSetup,
     {"QUIT"},
     Join({{"status: 421 Too many users", "OnConnectionFailed"}, LoggedOffAfterFailure}),
     "FTPException: 421 Too many users\r\n"},
    {"greeting 400 passes",
     WithReplies({}, "400 Odd but accepted\r\n"),
     NoSetup,
     {"USER anonymous", "PASS guest@example.com"},
     Join({{"status: 400 Odd but accepted"}, Lines(NormalLogin.begin() + 1, NormalLogin.end())}),
     "ok"},
    {"230 straight after USER sends no PASS",
     WithReplies({{"USER", "230 Logged in.\r\n"}}),
     NoSetup,
     {"USER anonymous"},
     {"status: 220 Ready", "status: USER anonymous", "status: 230 Logged in.", "OnConnect"},
     "ok"},
    {"USER 400 is no failure and asks for no password",
     WithReplies({{"USER", "400 Hm\r\n"}}),
     NoSetup,
     {"USER anonymous"},
     {"status: 220 Ready", "status: USER anonymous", "status: 400 Hm", "OnConnect"},
     "ok"},
    {"USER 401 fails",
     WithReplies({{"USER", "401 No\r\n"}}),
     NoSetup,
     {"USER anonymous", "QUIT"},
     Join({{"status: 220 Ready", "status: USER anonymous", "status: 401 No", "OnConnectionFailed"}, LoggedOffAfterFailure}),
     "FTPException: 401 No\r\n"},
    {"331 then 530 fails",
     WithReplies({{"PASS", "530 Login incorrect.\r\n"}}),
     NoSetup,
     {"USER anonymous", "PASS guest@example.com", "QUIT"},
     Join({{"status: 220 Ready", "status: USER anonymous", "status: 331 Please specify the password.", "status: PASS ",
            "status: 530 Login incorrect.", "OnConnectionFailed"},
           LoggedOffAfterFailure}),
     "FTPException: 530 Login incorrect.\r\n"},
    {"PASS 599 fails, 600 would not",
     WithReplies({{"PASS", "599 Strange\r\n"}}),
     NoSetup,
     {"USER anonymous", "PASS guest@example.com", "QUIT"},
     Join({{"status: 220 Ready", "status: USER anonymous", "status: 331 Please specify the password.", "status: PASS ",
            "status: 599 Strange", "OnConnectionFailed"},
           LoggedOffAfterFailure}),
     "FTPException: 599 Strange\r\n"},
    {"a reply ends at a line without blank or dash; the next line answers PASS",
     WithReplies({{"USER", "331-Password\r\nplease\r\n230 early\r\n"}}),
     NoSetup,
     {"USER anonymous", "PASS guest@example.com"},
     {"status: 220 Ready", "status: USER anonymous", "status: 331-Password", "status: please", "status: PASS ",
      "status: 230 early", "OnConnect"},
     "ok"},
    {"proxy FTUser names the host in the one USER",
     WithReplies({}),
     [](TKXFTP& ftp, Lines&) {
       // The proxy takes the scripted server's address and port, so only the proxy is contacted.
       // Port 1 on Host never shows up: the one USER line carries just the host name after the
       // "@".
       ftp.Proxy = ftp.Host;
       ftp.ProxyPort = ftp.Port;
       ftp.Host = "ftp.paginex.example";
       ftp.Port = 1;
       ftp.FirewallType = TFirewallType::FTUser;
     },
     {"USER anonymous@ftp.paginex.example", "PASS guest@example.com"},
     {"status: 220 Ready", "status: 331 Please specify the password.", "status: PASS ", "status: 230 Login successful.",
      "OnConnect"},
     "ok"},
    {"proxy FtOpen sends OPEN, its reply unjudged, then a plain login",
     WithReplies({{"OPEN", "550 Whatever\r\n"}}),
     [](TKXFTP& ftp, Lines&) {
       // The same swap for FtOpen. Per the expected events, the 550 reply to OPEN is reported but
       // does not stop the USER/PASS that follow.
       ftp.Proxy = ftp.Host;
       ftp.ProxyPort = ftp.Port;
       ftp.Host = "ftp.paginex.example";
       ftp.FirewallType = TFirewallType::FtOpen;
     },
     {"OPEN ftp.paginex.example", "USER anonymous", "PASS guest@example.com"},
     Join({{"status: 220 Ready", "status: 550 Whatever"}, Lines(NormalLogin.begin() + 1, NormalLogin.end())}),
     "ok"},
    {"proxy FtSite sends SITE, then a plain login",
     WithReplies({{"SITE", "200 Going on\r\n"}}),
     [](TKXFTP& ftp, Lines&) {
       ftp.Proxy = ftp.Host;
       ftp.ProxyPort = ftp.Port;
       ftp.Host = "ftp.paginex.example";
       ftp.FirewallType = TFirewallType::FtSite;
     },
     {"SITE ftp.paginex.example", "USER anonymous", "PASS guest@example.com"},
     Join({{"status: 220 Ready", "status: 200 Going on"}, Lines(NormalLogin.begin() + 1, NormalLogin.end())}),
     "ok"},
    {"firewall login comes first, its USER unreported",
     WithReplies({{"USER fwuser", "331 Firewall password?\r\n"}, {"PASS fwsecret", "230 Through the firewall\r\n"}}),
     [](TKXFTP& ftp, Lines&) {
       // The firewall login runs before the user's own. Its reply lines are reported, but the
       // expected events hold no "status: USER fwuser".
       ftp.FWAuthenticate = true;
       ftp.FWUserID = "fwuser";
       ftp.FWPassword = "fwsecret";
     },
     {"USER fwuser", "PASS fwsecret", "USER anonymous", "PASS guest@example.com"},
     Join({{"status: 220 Ready", "status: 331 Firewall password?", "status: PASS ", "status: 230 Through the firewall"},
           Lines(NormalLogin.begin() + 1, NormalLogin.end())}),
     "ok"},
    {"firewall USER refused",
     WithReplies({{"USER fwuser", "530 Not you\r\n"}}),
     [](TKXFTP& ftp, Lines&) {
       // Without FWPassword set, the 530 to the firewall USER ends the login at once, so the
       // transcript has no PASS.
       ftp.FWAuthenticate = true;
       ftp.FWUserID = "fwuser";
     },
     {"USER fwuser", "QUIT"},
     Join({{"status: 220 Ready", "status: 530 Not you", "OnConnectionFailed"}, LoggedOffAfterFailure}),
     "FTPException: 530 Not you\r\n"},
    {"OnAuthenticationNeeded fills in the user",
     WithReplies({}),
     [](TKXFTP& ftp, Lines& events) {
       // With UserID emptied, the expected events show OnAuthenticationNeeded firing after the
       // greeting and before any USER. The name the handler sets is the one sent.
       ftp.UserID = "";
       // Captures by reference are sound here, because ftp and events outlive the Connect call in
       // the test body.
       ftp.OnAuthenticationNeeded = [&ftp, &events](bool& Handled) {
         events.push_back("OnAuthenticationNeeded");
         EXPECT_FALSE(Handled);
         ftp.UserID = "late";
       };
     },
     {"USER late", "PASS guest@example.com"},
     {"status: 220 Ready", "OnAuthenticationNeeded", "status: USER late", "status: 331 Please specify the password.",
      "status: PASS ", "status: 230 Login successful.", "OnConnect"},
     "ok"},
    {"a password with a line break is refused before connecting",
     WithReplies({}),
     [](TKXFTP& ftp, Lines&) { ftp.Password = "x\r\nDELE precious"; },
     {},
     {},
     "FTPException: Line break in FTP command"},
    {"a user name with a line break from OnAuthenticationNeeded is never sent",
     WithReplies({}),
     [](TKXFTP& ftp, Lines&) {
       // The expected transcript holds only QUIT. The line break in the name from the handler is
       // rejected before USER is written, yet the session is still logged off normally.
       ftp.Password = "";
       ftp.OnAuthenticationNeeded = [&ftp](bool&) { ftp.UserID = "anonymous\nDELE precious"; };
     },
     {"QUIT"},
     Join({{"status: 220 Ready"}, LoggedOffAfterFailure}),
     "FTPException: Line break in FTP command"},
};

// Runs each LoginCases row as its own test.
class KXFtpLogin : public testing::TestWithParam<LoginCase> {};

TEST_P(KXFtpLogin, SendsAndReportsTheWholeDialogue) {
  const LoginCase& c = GetParam();
  ftptest::FtpScriptServer server({{ServerAddress, c.site}});
  Lines events;
  {
    // This inner block ends the component's life before the server is awaited and its transcript
    // and the events are compared.
    TKXFTP ftp(nullptr);
    kxtest::RecordEvents(ftp, events);
    // Level 1 makes status texts appear as "status: " lines among the recorded events.
    ftp.ReportLevel = 1;
    kxtest::AnonymousLogin(ftp, ServerAddress, server.Port());
    c.setup(ftp, events);

    EXPECT_EQ(kxtest::Outcome([&] { ftp.Connect(); }), c.outcome);
    // FConnected must be true exactly when Connect returned without throwing.
    EXPECT_EQ(ftp.FConnected, c.outcome == "ok");
  }
  server.WaitUntilIdle();
  EXPECT_EQ(server.Transcript(), c.transcript);
  EXPECT_EQ(events, c.events);
}

// CaseName gives each instance a test name, drawn from the row's name.
INSTANTIATE_TEST_SUITE_P(Cases, KXFtpLogin, testing::ValuesIn(LoginCases), testsupport::CaseName());

class KXFtpSession : public testing::Test {
 protected:
  // QUIT is answered with an error so that the Disconnect failure path can be tested. Logins get
  // the default replies.
  ftptest::FtpScriptServer server_{{{ServerAddress, WithReplies({{"QUIT", "500 Will not\r\n"}})}}};
  TKXFTP ftp_{nullptr};
  Lines events_;

  void SetUp() override { kxtest::AnonymousLogin(ftp_, ServerAddress, server_.Port()); }
};

// Disconnect before any Connect reports nothing and opens no session. The second Connect, made
// while still connected, sends nothing, so the transcript holds a single USER/PASS pair.
TEST_F(KXFtpSession, ConnectWhenConnectedAndDisconnectWhenNotDoNothing) {
  kxtest::RecordEvents(ftp_, events_);
  ftp_.ReportLevel = 8;
  ftp_.Disconnect();
  EXPECT_EQ(events_, Lines{});
  EXPECT_EQ(server_.Sessions(ServerAddress), 0);

  // Level 0 keeps the first login quiet. The events are cleared before recording is checked again
  // anyway.
  ftp_.ReportLevel = 0;
  ftp_.Connect();
  events_.clear();
  ftp_.ReportLevel = 8;
  ftp_.Connect();
  EXPECT_EQ(events_, Lines{});
  EXPECT_EQ(server_.Transcript(), (Lines{"USER anonymous", "PASS guest@example.com"}));
}

// The 500 reply to QUIT is thrown only after the socket is closed. FConnected is false, and Vendor
// is back to its start value of 2411 from 7. OnDisconnect fires, but unlike a failed login no
// "status: Disconnected" follows.
TEST_F(KXFtpSession, ErrorReplyToQuitIsRaisedAfterTheSocketIsClosed) {
  ftp_.Connect();
  kxtest::RecordEvents(ftp_, events_);
  ftp_.ReportLevel = 1;
  ftp_.Vendor = 7;
  EXPECT_EQ(kxtest::Outcome([&] { ftp_.Disconnect(); }), "FTPException: 500 Will not\r\n");
  EXPECT_FALSE(ftp_.FConnected);
  EXPECT_EQ(ftp_.Vendor, 2411);
  EXPECT_EQ(events_, (Lines{"status: QUIT", "status: 500 Will not", "OnDisconnect"}));
  // The component can log in again on its fresh socket.
  EXPECT_EQ(kxtest::Outcome([&] { ftp_.Connect(); }), "ok");
  // One server session's QUIT sits between the two logins, so the reconnect reaches the server
  // again.
  EXPECT_EQ(server_.Transcript(), (Lines{"USER anonymous", "PASS guest@example.com", "QUIT", "USER anonymous",
                                         "PASS guest@example.com"}));
}

// Checks the values a new component starts with, before any property is set.
TEST(KXFtpComponent, StartsWithTheDocumentedValues) {
  TKXFTP ftp(nullptr);
  EXPECT_EQ(ftp.Port, 21);
  EXPECT_EQ(ftp.Vendor, 2411);
  EXPECT_FALSE(ftp.Passive);
  EXPECT_EQ(ftp.FirewallType, TFirewallType::FTUser);
  EXPECT_EQ(ftp.DataSocket(), nullptr);
  EXPECT_EQ(ftp.BytesRecvd(), 0);
  EXPECT_EQ(ftp.ReportLevel, 0);
  // OnDataAvailable has a handler from construction while OnConnect has none. The base-class
  // TLinkhold::OnConnect, hidden by the derived member of the same name, is also empty.
  EXPECT_TRUE(static_cast<bool>(ftp.OnDataAvailable));
  EXPECT_FALSE(static_cast<bool>(ftp.OnConnect));
  EXPECT_FALSE(static_cast<bool>(ftp.TLinkhold::OnConnect));
}

}  // namespace
