// TKXFTP against a server that misbehaves: replies cut off by a close, lines
// longer than 64 KiB, reply numbers beyond 16 bits, garbage in a PASV reply,
// and a server that stops answering. Each case ends with a clear exception,
// never a crash or a wait without a way out, and no file but the local one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "net/KXFtp.h"
#include "tests/support/fixtures/ftp_script_server.h"
#include "tests/support/fixtures/hang_guard.h"
#include "tests/support/fixtures/kxftp_fixture.h"
#include "tests/support/fixtures/named_cases.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using kxftp::TKXFTP;
using Lines = std::vector<std::string>;
using ftptest::Reply;
using ftptest::ServedFile;
using kxtest::ServerAddress;
using testsupport::PrintTo;

enum class Phase { Connect, Command, Download };
// When a repeating timer begins to call Abort or Cancel on the component.
enum class TimerStart { Never, BeforeCall, AtTransactionStart, AtTransactionStop };
enum class TimerCall { Abort, Cancel };

// One greeting line of 70000 'x' after "220 ", more than 64 KiB (65536 bytes) before its line end,
// so the reader stops with "Line too long"; the cases also use it as the NOOP reply and the RETR
// reply.
const std::string LongLine = "220 " + std::string(70000, 'x') + "\r\n";
// A greeting of `lines` lines, the last one ending it.
std::string GreetingOfLines(int lines) {
  std::string text;
  for (int i = 1; i < lines; ++i) text += "220-banner line " + std::to_string(i) + "\r\n";
  return text + "220 Ready\r\n";
}
// 200000 bytes, so a sendLimit of 50000 stops the data well short of its end, and the written
// file's size tells how far it got.
const std::string Data(200000, 'd');

// A served file holding Data, with `change` applied afterwards to set its limits, ending or
// replies; without a change the whole file is served.
ServedFile File(std::function<void(ServedFile&)> change = nullptr) {
  ServedFile file;
  file.content = Data;
  if (change) change(file);
  return file;
}

// One misbehaving server and what must follow. The defaults are a plain greeting, no time-out,
// passive mode and no timer, so each case names only what it changes.
struct BadCase {
  const char* name;
  Phase phase;
  Reply greeting = "220 Ready\r\n";
  std::map<std::string, Reply> replies = {};
  std::optional<ServedFile> file = std::nullopt;
  bool passive = true;
  // Copied to the component's TimeOut only after any setup connect, just before the call under
  // test.
  std::int32_t timeOut = 0;
  TimerStart timerStart = TimerStart::Never;
  TimerCall timerCall = TimerCall::Abort;
  // The timer's interval; with TimerStart::Never the timer is never enabled.
  int timerMs = 200;
  // The control connection's time-out must not be what ends the case: its
  // timer never fires.
  bool timeOutNeverFires = false;
  // The text kxtest::Outcome gives for the call: "ok", or the exception's class and message.
  std::string outcome = "";
  // Events recorded from just before the call under test, so a setup login's events are not among
  // them.
  Lines events = {};
  std::optional<std::size_t> fileSize = std::nullopt;  // nullopt: no file written
};

// Each case's outcome is fixed text. Every case also checks that no data connection is left, and
// that the scratch directory holds no file other than the one download the case writes.
const BadCase Cases[] = {
    {.name = "endless greeting of long lines ends at the reply's byte bound",
     .phase = Phase::Connect,
     .greeting = Reply::Endless("220-" + std::string(200, 'w') + "\r\n"),
     .outcome = "FTPException: Reply too long",
     .events = {"OnDisconnect"}},
    {.name = "endless command reply of short lines ends at the reply's line bound",
     .phase = Phase::Command,
     .replies = {{"NOOP", Reply::Endless("200-x\r\n")}},
     .outcome = "FTPException: Reply too long",
     .events = {"OnDisconnect"}},
    {.name = "endless 150 reply fails the download",
     .phase = Phase::Download,
     .replies = {{"RETR", Reply::Endless("150-Still opening\r\n")}},
     .outcome = "FTPException: Reply too long",
     .events = {"OnDisconnect", "OnFailure(9)"}},
    {.name = "greeting of 1001 lines is one line too many",
     .phase = Phase::Connect,
     .greeting = GreetingOfLines(1001),
     .outcome = "FTPException: Reply too long",
     .events = {"OnDisconnect"}},
    {.name = "greeting of 1000 lines is read whole",
     .phase = Phase::Connect,
     .greeting = GreetingOfLines(1000),
     .outcome = "ok",
     .events = {"OnConnect"}},
    {.name = "greeting without line end, then close",
     .phase = Phase::Connect,
     .greeting = Reply::Raw("220 Hello"),
     .outcome = "FTPException: Connection closed by server",
     .events = {"OnDisconnect", "OnConnectionFailed"}},
    {.name = "server closes before greeting",
     .phase = Phase::Connect,
     .greeting = Reply::Raw(""),
     // Only a safety net: were the close taken for a failed connection wait,
     // the case would end as "Connection Canceled" instead of hanging.
     .timerStart = TimerStart::BeforeCall,
     .timerCall = TimerCall::Cancel,
     .timerMs = 5000,
     .outcome = "FTPException: Connection closed by server",
     .events = {"OnDisconnect", "OnConnectionFailed"}},
    {.name = "greeting longer than 64 KiB",
     .phase = Phase::Connect,
     .greeting = LongLine,
     .outcome = "ESockError: Line too long",
     .events = {"OnDisconnect"}},
    {.name = "greeting number above 32767",
     .phase = Phase::Connect,
     .greeting = "40000 Too big\r\n",
     .outcome = "ERangeError: Range check error",
     .events = {"OnDisconnect"}},
    {.name = "USER answered above 32767",
     .phase = Phase::Connect,
     .replies = {{"USER", "99999 Odd\r\n"}},
     .outcome = "ERangeError: Range check error",
     .events = {"OnDisconnect"}},
    {.name = "PASS answer cut off by a close",
     .phase = Phase::Connect,
     .replies = {{"PASS", Reply::Raw("230 Logged")}},
     .outcome = "FTPException: Connection closed by server",
     .events = {"OnDisconnect", "OnConnectionFailed"}},
    {.name = "command reply cut off by a close",
     .phase = Phase::Command,
     .replies = {{"NOOP", Reply::Raw("200 OK")}},
     .outcome = "FTPException: Connection closed by server",
     .events = {"OnDisconnect", "OnFailure(14)"}},
    {.name = "command reply longer than 64 KiB",
     .phase = Phase::Command,
     .replies = {{"NOOP", LongLine}},
     .outcome = "ESockError: Line too long"},
    {.name = "command reply number above 32767",
     .phase = Phase::Command,
     .replies = {{"NOOP", "32768 Odd\r\n"}},
     .outcome = "ERangeError: Range check error"},
    {.name = "silent server, control read ended by Cancel despite a time-out",
     .phase = Phase::Command,
     .replies = {{"NOOP", Reply::Silence()}},
     // A time-out far beyond the Cancel: it ends the read with the same
     // text, so only its timer, which must not fire, tells the two apart.
     .timeOut = testsupport::kHangGuardMs,
     .timerStart = TimerStart::BeforeCall,
     .timerCall = TimerCall::Cancel,
     .timeOutNeverFires = true,
     .outcome = "EAbortError: Socket readln aborted"},
    {.name = "PASV with letters in fields 5 and 6",
     .phase = Phase::Download,
     .replies = {{"PASV", "227 Entering Passive Mode (127,0,0,2,abc,def)\r\n"}},
     .outcome = "EConvertError: 'def' is not a valid integer value",
     .events = {"OnFailure(9)"}},
    {.name = "PASV port beyond 16 bits",
     .phase = Phase::Download,
     .replies = {{"PASV", "227 Entering Passive Mode (127,0,0,2,256,{p2})\r\n"}},
     .outcome = "ERangeError: Range check error",
     .events = {"OnFailure(9)"}},
    {.name = "PASV number above 32767",
     .phase = Phase::Download,
     .replies = {{"PASV", "50000 Entering Passive Mode (127,0,0,2,{p1},{p2})\r\n"}},
     .outcome = "ERangeError: Range check error",
     .events = {"OnFailure(9)"}},
    {.name = "RETR reply cut off by a close",
     .phase = Phase::Download,
     .replies = {{"RETR", Reply::Raw("150 Opening")}},
     .outcome = "FTPException: Connection closed by server",
     .events = {"OnDisconnect", "OnFailure(9)", "OnFailure(9)"}},
    {.name = "RETR reply longer than 64 KiB",
     .phase = Phase::Download,
     .replies = {{"RETR", LongLine}},
     .passive = false,
     .outcome = "ESockError: Line too long",
     .events = {"OnFailure(9)"}},
    {.name = "RETR number above 32767",
     .phase = Phase::Download,
     .replies = {{"RETR", "65536 Odd\r\n"}},
     .outcome = "ERangeError: Range check error",
     .events = {"OnFailure(9)"}},
    {.name = "data stalls, the data connection times out",
     .phase = Phase::Download,
     .file = File([](ServedFile& f) {
       // The server sends the first 50000 bytes, then keeps the data connection open and sends
       // nothing, so the 300 ms time-out ends the read with exactly 50000 bytes written.
       f.sendLimit = 50000;
       f.ending = ServedFile::Ending::Stall;
     }),
     .timeOut = 300,
     .outcome = "EAbortError: Socket send aborted",
     .events = {"OnTransactionStart", "OnPacketRecvd*", "OnFailure(9)"},
     .fileSize = 50000},
    {.name = "data stalls in active mode, Abort from a timer",
     .phase = Phase::Download,
     .file = File([](ServedFile& f) {
       // The same stall without a time-out: the timer, armed when the transaction starts, calls
       // Abort 200 ms later, and the file again holds 50000 bytes.
       f.sendLimit = 50000;
       f.ending = ServedFile::Ending::Stall;
     }),
     .passive = false,
     .timerStart = TimerStart::AtTransactionStart,
     .outcome = "EAbortError: Socket send aborted",
     .events = {"OnTransactionStart", "OnPacketRecvd*", "OnFailure(9)"},
     .fileSize = 50000},
    {.name = "server never opens the active data connection, Abort ends the wait",
     .phase = Phase::Download,
     .replies = {{"RETR", "150 Here it comes, soon\r\n"}},
     .passive = false,
     .timerStart = TimerStart::BeforeCall,
     .outcome = "ESockError: Accepting Canceled",
     .events = {"OnFailure(9)"}},
    {.name = "final reply never comes, Cancel ends the read",
     .phase = Phase::Download,
     .file = File([](ServedFile& f) { f.finalReply = ""; }),
     .timerStart = TimerStart::AtTransactionStop,
     .timerCall = TimerCall::Cancel,
     .outcome = "EAbortError: Socket readln aborted",
     .events = {"OnTransactionStart", "OnPacketRecvd*", "OnTransactionStop", "OnFailure(9)"},
     .fileSize = Data.size()},
};

class KXFtpBadServer : public testing::TestWithParam<BadCase> {};

TEST_P(KXFtpBadServer, EndsWithAClearErrorAndNoStrayFile) {
  const BadCase& c = GetParam();
  testenv::ScratchDir scratch;
  ftptest::Site site;
  site.greeting = c.greeting;
  site.replies = c.replies;
  // Only cases with a file serve f.bin; the others fail before a RETR could ask for it, or answer
  // RETR with their own scripted reply.
  if (c.file) site.files["f.bin"] = *c.file;
  ftptest::FtpScriptServer server({{ServerAddress, site}});

  Lines events;
  {
    TKXFTP ftp(nullptr);
    kxtest::AnonymousLogin(ftp, ServerAddress, server.Port());
    ftp.Passive = c.passive;
    // A Command or Download case logs in here, before recording starts and before the case's
    // time-out is set; a Connect case leaves the connect to the call under test.
    if (c.phase != Phase::Connect) ftp.Connect();
    kxtest::RecordEvents(ftp, events);
    ftp.TimeOut = c.timeOut;
    Lines statuses;
    // Status texts are collected at trace level only for the case that must tell a Cancel from a
    // time-out by the texts each leaves.
    if (c.timeOutNeverFires) {
      ftp.ReportLevel = lhold::TLinkhold::LevelTrace;
      ftp.OnStatus = [&statuses](px::TObject*, const std::string& text) { statuses.push_back(text); };
    }

    lhold::TThreadTimer timer(nullptr);
    // Starts disabled: only startTimerAt or the BeforeCall branch below turns it on.
    timer.SetEnabled(false);
    timer.SetInterval(static_cast<std::uint32_t>(c.timerMs));
    timer.SetOnTimer([&](px::TObject*) { c.timerCall == TimerCall::Abort ? ftp.Abort() : ftp.Cancel(); });
    // Wraps the handler that RecordEvents installed. The old handler is captured by copy (log =
    // event) before the assignment, so the new one logs first and then arms the timer, instead of
    // calling itself. A case whose TimerStart differs leaves the event as it was.
    auto startTimerAt = [&](TimerStart when, px::TNotifyEvent& event) {
      if (c.timerStart != when) return;
      event = [&timer, log = event](px::TObject* sender) {
        log(sender);
        timer.SetEnabled(true);
      };
    };
    startTimerAt(TimerStart::AtTransactionStart, ftp.OnTransactionStart);
    startTimerAt(TimerStart::AtTransactionStop, ftp.OnTransactionStop);
    // Armed now, the timer first fires about timerMs into the call: 200 ms into the download, or
    // 5000 ms into the connect for the closed-before-greeting case.
    if (c.timerStart == TimerStart::BeforeCall) timer.SetEnabled(true);

    const std::string outcome = kxtest::Outcome([&] {
      switch (c.phase) {
        case Phase::Connect: ftp.Connect(); break;
        case Phase::Command: ftp.DoCommand("NOOP"); break;
        case Phase::Download: ftp.Download("f.bin", scratch / "out.bin"); break;
      }
    });
    // Turned off at once, so no later firing reaches the component during the checks or during its
    // destruction.
    timer.SetEnabled(false);
    EXPECT_EQ(outcome, c.outcome);
    // Whatever the error, no data connection may be left behind.
    EXPECT_EQ(ftp.DataSocket(), nullptr);
    if (c.timeOutNeverFires) {
      // A "Timer Triggered" text would mean the time-out ended the read; at least one "Canceling"
      // text shows that Cancel was called.
      EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Timer Triggered"), 0) << "the time-out ended the wait";
      EXPECT_GE(std::count(statuses.begin(), statuses.end(), "Canceling"), 1) << "Cancel was never called";
    }
  }
  // Compared after the scope, once the component is gone.
  EXPECT_EQ(events, c.events);
  // A case with fileSize wants out.bin alone at exactly that size. Any other case wants the
  // scratch directory empty, so a failed connect, command or download leaves no file.
  if (c.fileSize) {
    EXPECT_EQ(kxtest::FilesIn(scratch.Path()), Lines{"out.bin"});
    EXPECT_EQ(std::filesystem::file_size(scratch / "out.bin"), *c.fileSize);
  } else {
    EXPECT_EQ(kxtest::FilesIn(scratch.Path()), Lines{});
  }
}

// Each instance is named after its case's name.
INSTANTIATE_TEST_SUITE_P(Cases, KXFtpBadServer, testing::ValuesIn(Cases), testsupport::CaseName());

}  // namespace
