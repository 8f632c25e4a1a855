// TKXFTP::Download against the scripted server: passive and active data
// connections, the size from the RETR reply, refusals and their double
// report, and the file that is (or is not) written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "net/KXFtp.h"
#include "tests/support/fixtures/ftp_script_server.h"
#include "tests/support/fixtures/kxftp_fixture.h"
#include "tests/support/fixtures/named_cases.h"
#include "tests/support/fixtures/peer_socket.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using kxftp::TKXFTP;
using kxtest::FailureHandler;
using kxtest::ServerAddress;
using Lines = std::vector<std::string>;
using ftptest::ServedFile;
using testsupport::PrintTo;

// Bytes from a Mersenne Twister seeded with the size, the same on every run. Unlike a constant
// fill, a byte written twice, dropped or out of place shows up as a content mismatch.
std::string Payload(std::size_t size) {
  std::mt19937 generator(static_cast<unsigned>(size));
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// 200000 bytes: by default, the size each case expects from the RETR reply and in the written
// file.
const std::string Content = Payload(200000);

// A served file of Content, with `change` applied afterwards. By default its 150 reply names the
// size, as the status test below shows.
ServedFile File(std::function<void(ServedFile&)> change = nullptr) {
  ServedFile file;
  file.content = Content;
  if (change) change(file);
  return file;
}

struct DownloadCase {
  const char* name;
  // With emptyLocalName this becomes a path in the scratch directory.
  std::string remote = "f.bin";  // with emptyLocalName: in the scratch directory
  bool passive = true;
  bool askSize = false;
  // nullopt: the server holds no f.bin.
  std::optional<ServedFile> file = File();
  std::map<std::string, ftptest::Reply> replies = {};
  FailureHandler handler = FailureHandler::LeavesHandledFalse;
  Lines events = {};
  std::string outcome = "ok";
  // The server's transcript after the login, with port numbers replaced by "*".
  Lines transcript = {};
  std::optional<std::string> written = Content;  // nullopt: no file at all
  // BytesTotal as OnTransactionStart sees it: 200000 from the 150 reply by default, and 0 when
  // nothing names a size.
  std::int32_t totalAtStart = static_cast<std::int32_t>(Content.size());
  // Cancel is called from inside OnTransactionStart.
  bool cancelAtStart = false;
  // The local name is "" and the remote name is a scratch path, so the file lands there under the
  // remote's own name.
  bool emptyLocalName = false;
  // A reset may drop data that had arrived but was not read yet: the file
  // then holds a beginning of `written`, whatever arrived before the reset.
  bool cutByReset = false;
  // Under Wine a reset reaches the client as an orderly end: a case that
  // shows nothing then is skipped there, another expects this outcome.
  const char* skipUnderWine = nullptr;
  std::optional<std::string> outcomeUnderWine = std::nullopt;
  bool resume = false;     // ResumeBroken
  bool imageType = false;  // Mode(2) after the login, before the download
  // The offset of a REST after a reset depends on what arrived before it:
  // the transcript shows it as "REST *".
  bool restAfterReset = false;
};

// OnTransactionStop comes twice: once when the data connection ends and once after the final reply
// is read, as the status test below shows. 9 is the kind a download reports.
const Lines Completed = {"OnTransactionStart", "OnPacketRecvd*", "OnTransactionStop", "OnTransactionStop", "OnSuccess(9)"};
// The data connection failed: no OnTransactionStop, no final reply read.
const Lines CaptureFailed = {"OnTransactionStart", "OnPacketRecvd*", "OnFailure(9)"};
const Lines PassiveRetr = {"PASV", "RETR f.bin"};
// PORT with the address the client listens on; the port's two bytes read "*" because they change
// from run to run.
const Lines ActiveRetr = {"PORT 127,0,0,1,*,*", "RETR f.bin"};
const Lines SizedPassiveRetr = {"SIZE f.bin", "PASV", "RETR f.bin"};
// A 150 reply that names no size, for the cases where SIZE gives the size or nothing does.
const ServedFile Unannounced = File([](ServedFile& f) { f.announceSize = false; });

const DownloadCase Cases[] = {
    {.name = "passive", .events = Completed, .transcript = PassiveRetr},
    {.name = "active", .passive = false, .events = Completed, .transcript = ActiveRetr},
    {.name = "reply without a size",
     .file = File([](ServedFile& f) { f.announceSize = false; }),
     .events = Completed,
     .transcript = PassiveRetr,
     .totalAtStart = 0},
    {.name = "the word bytes without a size reads the reply code",
     .file = File([](ServedFile& f) { f.startReply = "150 Opening data connection, bytes follow\r\n"; }),
     .events = Completed,
     .transcript = PassiveRetr,
     .totalAtStart = 150},
    {.name = "two-line 150 with the size on the first line only",
     .passive = false,
     .file = File([](ServedFile& f) { f.startReply = "150-Sending a.zip (12345 bytes)\r\n150 Ok\r\n"; }),
     .events = Completed,
     .transcript = ActiveRetr,
     .totalAtStart = 0},
    {.name = "two-line 150 with the size on the last line",
     .file = File([](ServedFile& f) { f.startReply = "150-Opening\r\n150 Sending (777 bytes)\r\n"; }),
     .events = Completed,
     .transcript = PassiveRetr,
     .totalAtStart = 777},
    {.name = "final reply 426 still succeeds",
     .file = File([](ServedFile& f) { f.finalReply = "426 Connection closed; transfer aborted.\r\n"; }),
     .events = Completed,
     .transcript = PassiveRetr},
    {.name = "data connection closed before the announced size fails",
     .file = File([](ServedFile& f) {
       // The server stops after 70000 of the announced 200000 bytes. A 426 final reply alone still
       // succeeds, so the failure comes from the short data.
       f.sendLimit = 70000;
       f.finalReply = "426 Connection closed; transfer aborted.\r\n";
     }),
     .events = CaptureFailed,
     .outcome = "FTPException: Data connection closed before the announced size",
     .transcript = PassiveRetr,
     .written = Content.substr(0, 70000)},
    {.name = "data connection reset after all the data fails",
     .file = File([](ServedFile& f) {
       f.pieceSize = 100000;  // the first piece is read before the reset
       // The pause lets the first piece be read before the reset could discard it.
       f.pauseMs = 50;
       f.ending = ServedFile::Ending::Reset;
     }),
     .events = CaptureFailed,
     .outcome = "ESockError: 10054:Connection reset by peer",
     .transcript = PassiveRetr,
     .written = Content,
     .cutByReset = true,
     .skipUnderWine = "the reset after all the data arrives as an orderly end, the download succeeds"},
    {.name = "data connection reset midway in active mode fails",
     .passive = false,
     .file = File([](ServedFile& f) {
       // Two pieces of 35000 reach the sendLimit of 70000, and then the connection is reset.
       f.pieceSize = 35000;
       f.pauseMs = 50;
       f.sendLimit = 70000;
       f.ending = ServedFile::Ending::Reset;
     }),
     .events = CaptureFailed,
     .outcome = "ESockError: 10054:Connection reset by peer",
     .transcript = ActiveRetr,
     .written = Content.substr(0, 70000),
     .cutByReset = true,
     .outcomeUnderWine = "FTPException: Data connection closed before the announced size"},
    {.name = "short data without an announced size is taken as it came",
     .file = File([](ServedFile& f) {
       // Without a size there is nothing to hold the 70000 bytes against, so the download
       // completes with them.
       f.announceSize = false;
       f.sendLimit = 70000;
     }),
     .events = Completed,
     .transcript = PassiveRetr,
     .written = Content.substr(0, 70000),
     .totalAtStart = 0},
    {.name = "more data than announced is taken as it came",
     .file = File([](ServedFile& f) { f.startReply = "150 Opening BINARY mode data connection (1000 bytes).\r\n"; }),
     .events = Completed,
     .transcript = PassiveRetr,
     .totalAtStart = 1000},
    {.name = "data in small pieces",
     .passive = false,
     .file = File([](ServedFile& f) {
       // The data arrives in pieces of 30000 bytes with short pauses, so it is read over many
       // packets and must be joined in order.
       f.pieceSize = 30000;
       f.pauseMs = 5;
     }),
     .events = Completed,
     .transcript = ActiveRetr},
    {.name = "empty local name writes under the remote name",
     .events = Completed,
     .transcript = {"PASV", "RETR <scratch>/f.bin"},
     .emptyLocalName = true},
    {.name = "PASV address is ignored",
     .replies = {{"PASV", "227 Entering Passive Mode (10,0,0,5,{p1},{p2})\r\n"}},
     .events = Completed,
     .transcript = PassiveRetr},
    {.name = "PASV 425 is parsed and fails once",
     .replies = {{"PASV", "425 Cannot open passive connection.\r\n"}},
     .events = {"OnFailure(9)"},
     .outcome = "EConvertError: '' is not a valid integer value",
     .transcript = {"PASV"},
     .written = std::nullopt},
    {.name = "PASV without closing parenthesis",
     .replies = {{"PASV", "227 Entering Passive Mode (127,0,0,2,{p1},{p2}\r\n"}},
     .events = {"OnFailure(9)"},
     .outcome = "EConvertError: '' is not a valid integer value",
     .transcript = {"PASV"},
     .written = std::nullopt},
    {.name = "PASV 500 is refused, and EPSV after it",
     .replies = {{"PASV", "500 No passive here\r\n"}},
     .events = {"OnFailure(9)", "OnFailure(9)"},
     .outcome = "FTPException: 500 No passive here\r\n",
     .transcript = {"PASV", "EPSV"},
     .written = std::nullopt},
    {.name = "PASV 600 is refused too",
     .replies = {{"PASV", "600 Beyond\r\n"}},
     .events = {"OnFailure(9)", "OnFailure(9)"},
     .outcome = "FTPException: 600 Beyond\r\n",
     .transcript = {"PASV", "EPSV"},
     .written = std::nullopt},
    {.name = "PASV refused on IPv4: EPSV opens the data connection",
     .replies = {{"PASV", "500 No passive here\r\n"},
                 {"EPSV", "229 Entering Extended Passive Mode (|||{port}|)\r\n"}},
     .events = Completed,
     .transcript = {"PASV", "EPSV", "RETR f.bin"}},
    {.name = "PORT refused",
     .passive = false,
     .replies = {{"PORT", "501 Illegal PORT command.\r\n"}},
     .events = {"OnFailure(9)", "OnFailure(9)"},
     .outcome = "FTPException: 501 Illegal PORT command.\r\n",
     .transcript = {"PORT 127,0,0,1,*,*"},
     .written = std::nullopt},
    {.name = "RETR 550 reported twice",
     .replies = {{"RETR", "550 Failed to open file.\r\n"}},
     .events = {"OnFailure(9)", "OnFailure(9)"},
     .outcome = "FTPException: 550 Failed to open file.\r\n",
     .transcript = PassiveRetr,
     .written = std::nullopt},
    {.name = "RETR 550 handled",
     .passive = false,
     .replies = {{"RETR", "550 Failed to open file.\r\n"}},
     .handler = FailureHandler::SetsHandled,
     .events = {"OnFailure(9) handled"},
     .transcript = ActiveRetr,
     .written = std::nullopt},
    {.name = "RETR 550 without a handler",
     .replies = {{"RETR", "550 Failed to open file.\r\n"}},
     .handler = FailureHandler::Absent,
     .outcome = "FTPException: 550 Failed to open file.\r\n",
     .transcript = PassiveRetr,
     .written = std::nullopt},
    {.name = "Cancel at the start skips the capture and sends ABOR",
     .events = {"OnTransactionStart", "OnTransactionStop", "OnTransactionStop", "OnSuccess(9)"},
     .transcript = {"PASV", "RETR f.bin", "ABOR"},
     .written = std::nullopt,
     .cancelAtStart = true},
    // AskSize: the answer to SIZE stands in for a size the RETR reply does
    // not name, and is held to it as that one would be.
    {.name = "SIZE gives the size the reply does not name",
     .askSize = true,
     .file = Unannounced,
     .replies = {{"SIZE f.bin", "213 200000\r\n"}},
     .events = Completed,
     .transcript = SizedPassiveRetr},
    {.name = "SIZE in active mode",
     .passive = false,
     .askSize = true,
     .file = Unannounced,
     .replies = {{"SIZE f.bin", "213 200000\r\n"}},
     .events = Completed,
     .transcript = {"SIZE f.bin", "PORT 127,0,0,1,*,*", "RETR f.bin"}},
    {.name = "the size in the RETR reply wins over SIZE",
     .askSize = true,
     .replies = {{"SIZE f.bin", "213 5\r\n"}},
     .events = Completed,
     .transcript = SizedPassiveRetr},
    {.name = "SIZE unsupported is ignored",  // the scripted server answers 502
     .askSize = true,
     .file = Unannounced,
     .events = Completed,
     .transcript = SizedPassiveRetr,
     .totalAtStart = 0},
    {.name = "SIZE 504 is ignored",
     .askSize = true,
     .file = Unannounced,
     .replies = {{"SIZE", "504 Not in this type.\r\n"}},
     .events = Completed,
     .transcript = SizedPassiveRetr,
     .totalAtStart = 0},
    {.name = "SIZE 550 is ignored and RETR decides",
     .askSize = true,
     .file = std::nullopt,
     .replies = {{"SIZE", "550 No such file.\r\n"}},
     .events = {"OnFailure(9)", "OnFailure(9)"},
     .outcome = "FTPException: 550 Failed to open file.\r\n",
     .transcript = SizedPassiveRetr,
     .written = std::nullopt},
    {.name = "SIZE larger than the data fails as a short transfer",
     .askSize = true,
     .file = Unannounced,
     .replies = {{"SIZE f.bin", "213 300000\r\n"}},
     .events = CaptureFailed,
     .outcome = "FTPException: Data connection closed before the announced size",
     .transcript = SizedPassiveRetr,
     .totalAtStart = 300000},
    {.name = "SIZE smaller than the data is taken as it came",
     .askSize = true,
     .file = Unannounced,
     .replies = {{"SIZE f.bin", "213 1000\r\n"}},
     .events = Completed,
     .transcript = SizedPassiveRetr,
     .totalAtStart = 1000},
    {.name = "a remote name with a line break is refused",
     .remote = "f.bin\r\nDELE precious",
     .events = {"OnFailure(9)"},
     .outcome = "FTPException: Line break in FTP command",
     .transcript = {},
     .written = std::nullopt},
};

// ResumeBroken: a data connection that breaks after bytes have arrived goes
// on from where it broke, over a new data connection after REST, into the
// same file. The scripted server cuts the k-th RETR at cuts[k] and answers
// the break with a late 426 (read before the next PASV, or PASV would take
// it for its reply). The events are those of one download; the counts run
// from the file's start (the test checks that BytesTotal stays the first
// reply's and that progress never goes back). Under Wine a reset arrives
// as an orderly end, so there a break shows only against a known size.
const Lines Resumed = {"PASV", "REST 70000", "RETR f.bin"};
// Takes `first` by value, so shared lists such as PassiveRetr stay unchanged.
Lines Then(Lines first, const Lines& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}
// Each entry in cuts is a file offset: Cut({50000, 100000}) ends the first RETR at byte 50000 and
// the resumed one at byte 100000, as the REST offsets in the transcripts show. File runs the
// lambda before Cut returns, so `cuts` and `change` are still alive when it reads them by
// reference.
ServedFile Cut(std::vector<std::size_t> cuts, std::function<void(ServedFile&)> change = nullptr) {
  return File([&](ServedFile& f) {
    f.cuts = cuts;
    if (change) change(f);
  });
}
// The failure when the data after REST runs past the rest of the file.
const std::string Overrun = "FTPException: Data connection sent more than the rest of the file after REST";
// The failure when the data ends short of the known size and the break is not resumed.
const std::string Short = "FTPException: Data connection closed before the announced size";

// These cases set resume, except the last, which shows the same break without it.
const DownloadCase ResumeCases[] = {
    {.name = "a close short of the size is resumed",
     .file = Cut({70000}),
     .events = Completed,
     .transcript = Then(PassiveRetr, Resumed),
     .resume = true},
    {.name = "a break in active mode is resumed",
     .passive = false,
     .file = Cut({70000}),
     .events = Completed,
     .transcript = Then(ActiveRetr, {"PORT 127,0,0,1,*,*", "REST 70000", "RETR f.bin"}),
     .resume = true},
    {.name = "a reset midway is resumed",
     .file = Cut({70000},
                 [](ServedFile& f) {
                   // The cut at 70000 comes as a reset after two pieces of 35000. What arrived
                   // before the reset decides the REST offset, so the transcript shows "REST *".
                   f.cutEnding = ServedFile::Ending::Reset;
                   f.pieceSize = 35000;
                   f.pauseMs = 50;
                 }),
     .events = Completed,
     .transcript = Then(PassiveRetr, {"PASV", "REST *", "RETR f.bin"}),
     .resume = true,
     .restAfterReset = true},
    {.name = "a reset without a known size is resumed",
     .file = Cut({70000},
                 [](ServedFile& f) {
                   // The same reset with no size in the reply: the reset alone marks the break,
                   // and it is resumed.
                   f.announceSize = false;
                   f.cutEnding = ServedFile::Ending::Reset;
                   f.pieceSize = 35000;
                   f.pauseMs = 50;
                 }),
     .events = Completed,
     .transcript = Then(PassiveRetr, {"PASV", "REST *", "RETR f.bin"}),
     .totalAtStart = 0,
     .skipUnderWine = "the reset arrives as an orderly end: without a size the short file passes for the whole",
     .resume = true,
     .restAfterReset = true},
    {.name = "the size from SIZE carries across the resume",
     .askSize = true,
     .file = Cut({70000}, [](ServedFile& f) { f.announceSize = false; }),
     .replies = {{"SIZE f.bin", "213 200000\r\n"}},
     .events = Completed,
     .transcript = Then(SizedPassiveRetr, Resumed),
     .resume = true},
    {.name = "REST refused ends the download with the break",
     .file = Cut({70000}),
     .replies = {{"REST", "502 REST not implemented.\r\n"}},
     .events = CaptureFailed,
     .outcome = Short,
     .transcript = Then(PassiveRetr, {"PASV", "REST 70000"}),
     .written = Content.substr(0, 70000),
     .resume = true},
    {.name = "a resume that brings nothing ends the download",
     .file = Cut({70000, 70000}),
     .events = CaptureFailed,
     .outcome = Short,
     .transcript = Then(PassiveRetr, Resumed),
     .written = Content.substr(0, 70000),
     .resume = true},
    {.name = "a break before the first byte is not resumed",
     .file = Cut({0}),
     .events = {"OnTransactionStart", "OnFailure(9)"},
     .outcome = Short,
     .transcript = PassiveRetr,
     .written = "",
     .resume = true},
    {.name = "three breaks, then the rest",
     .file = Cut({50000, 100000, 150000}),
     .events = Completed,
     .transcript = Then(PassiveRetr, {"PASV", "REST 50000", "RETR f.bin", "PASV", "REST 100000", "RETR f.bin", "PASV",
                                      "REST 150000", "RETR f.bin"}),
     .resume = true},
    {.name = "a fourth break ends the download",
     .file = Cut({50000, 100000, 150000, 180000}),
     .events = CaptureFailed,
     .outcome = Short,
     .transcript = Then(PassiveRetr, {"PASV", "REST 50000", "RETR f.bin", "PASV", "REST 100000", "RETR f.bin", "PASV",
                                      "REST 150000", "RETR f.bin"}),
     .written = Content.substr(0, 180000),
     .resume = true},
    {.name = "a break before the last byte",
     .file = Cut({199999}),
     .events = Completed,
     .transcript = Then(PassiveRetr, {"PASV", "REST 199999", "RETR f.bin"}),
     .resume = true},
    {.name = "a server that sends more after REST than the rest fails",
     .file = Cut({70000}, [](ServedFile& f) { f.ignoresRest = true; }),
     .events = CaptureFailed,
     .outcome = Overrun,
     .transcript = Then(PassiveRetr, Resumed),
     .written = Content.substr(0, 70000) + Content,
     .resume = true},
    {.name = "a break that closes the control connection logs in again",
     .file = Cut({70000}, [](ServedFile& f) { f.cutDropsControl = true; }),
     .events = Completed,
     .transcript = Then(PassiveRetr, {"USER anonymous", "PASS guest@example.com", "TYPE I", "PASV", "REST 70000",
                                      "RETR f.bin"}),
     .resume = true,
     .imageType = true},
    {.name = "a break that closes the control connection in active mode",
     .passive = false,
     .file = Cut({70000}, [](ServedFile& f) { f.cutDropsControl = true; }),
     .events = Completed,
     .transcript = Then(ActiveRetr, {"USER anonymous", "PASS guest@example.com", "PORT 127,0,0,1,*,*", "REST 70000",
                                     "RETR f.bin"}),
     .resume = true},
    {.name = "without ResumeBroken a break fails as before",
     .file = Cut({70000}),
     .events = CaptureFailed,
     .outcome = Short,
     .transcript = PassiveRetr,
     .written = Content.substr(0, 70000)},
};

class KXFtpDownload : public testing::TestWithParam<DownloadCase> {};

TEST_P(KXFtpDownload, EventsTranscriptAndFile) {
  const DownloadCase& c = GetParam();
  // The case is skipped under Wine, with its reason.
  if (c.skipUnderWine) SKIP_UNDER_WINE(c.skipUnderWine);
  const std::string outcome =
      c.outcomeUnderWine && peersocket::RunningUnderWine() ? *c.outcomeUnderWine : c.outcome;
  testenv::ScratchDir scratch;
  ftptest::Site site;
  // With emptyLocalName the server serves the file under "<scratch dir>/f.bin", and the download
  // with an empty local name writes to that same path.
  const std::string remote = c.emptyLocalName ? scratch / c.remote : c.remote;
  if (c.file) site.files[remote] = *c.file;
  site.replies = c.replies;
  ftptest::FtpScriptServer server({{ServerAddress, site}});

  Lines events;
  // Set at each OnTransactionStart; stays empty when no transaction starts.
  std::optional<std::int32_t> totalAtStart;
  std::vector<std::int32_t> progress;
  {
    TKXFTP ftp(nullptr);
    kxtest::AnonymousLogin(ftp, ServerAddress, server.Port());
    ftp.Connect();
    if (c.imageType) ftp.Mode(TKXFTP::TypeImage);
    ftp.Passive = c.passive;
    ftp.AskSize = c.askSize;
    ftp.ResumeBroken = c.resume;
    kxtest::RecordEvents(ftp, events);
    // Removed after RecordEvents, so a control connection that drops and is logged in again leaves
    // no OnDisconnect among the events.
    ftp.OnDisconnect = nullptr;
    const auto logStart = ftp.OnTransactionStart;
    // Logs first, then keeps BytesTotal as the start saw it, then calls Cancel if the case asks
    // for it.
    ftp.OnTransactionStart = [&](px::TObject* sender) {
      EXPECT_EQ(sender, &ftp);
      logStart(sender);
      totalAtStart = ftp.BytesTotal;
      if (c.cancelAtStart) ftp.Cancel();
    };
    const auto logPacket = ftp.OnPacketRecvd;
    // Every packet is reported by the data connection. Each one adds BytesRecvd to the progress,
    // and BytesTotal must keep its value from the start on every packet, across a resume too.
    ftp.OnPacketRecvd = [&](px::TObject* sender) {
      logPacket(sender);
      // The data connection reports, and the FTP component reads its count.
      EXPECT_NE(sender, &ftp);
      EXPECT_EQ(sender, ftp.DataSocket());
      progress.push_back(ftp.BytesRecvd());
      EXPECT_EQ(ftp.BytesTotal, *totalAtStart);
    };
    kxtest::UseFailureHandler(ftp, c.handler, events);

    // "" with emptyLocalName, so the file is written to the remote name's path.
    const std::string local = c.emptyLocalName ? "" : scratch / "out.bin";
    EXPECT_EQ(kxtest::Outcome([&] { ftp.Download(remote, local); }), outcome);
    // Whatever the outcome, no data connection is left and the received count is back to 0.
    EXPECT_EQ(ftp.DataSocket(), nullptr);
    EXPECT_EQ(ftp.BytesRecvd(), 0);
    // On success BytesTotal ends as the number of bytes written: "more data than announced" starts
    // at 1000 and must end at 200000.
    if (outcome == "ok" && c.written) {
      EXPECT_EQ(ftp.BytesTotal, static_cast<std::int32_t>(c.written->size()));
    }
    // Every outcome leaves the control connection up, including a resume that logged in again.
    EXPECT_TRUE(ftp.FConnected);
  }

  EXPECT_EQ(events, c.events);
  // The server may still be reading the last commands, such as ABOR; waiting puts them in the
  // transcript.
  server.WaitUntilIdle();
  Lines transcript = kxtest::WithoutPortNumbers(server.Transcript());
  transcript.erase(transcript.begin(), transcript.begin() + (c.imageType ? 3 : 2));  // the login
  for (auto& line : transcript) {
    // The scratch path differs from run to run; "<scratch>" keeps the expected transcript fixed.
    if (const auto at = line.find(scratch.Path()); at != std::string::npos) line.replace(at, scratch.Path().size(), "<scratch>");
    if (c.restAfterReset && line.rfind("REST ", 0) == 0) line = "REST *";
  }
  EXPECT_EQ(transcript, c.transcript);

  const std::string written = c.emptyLocalName ? "f.bin" : "out.bin";
  if (c.written) {
    EXPECT_EQ(kxtest::FilesIn(scratch.Path()), Lines{written});
    const std::string content = testenv::ReadFile(scratch / written);
    // After a reset the file may hold less than arrived, so only a beginning of `written` as long
    // as the file itself is required.
    const std::string expected = c.cutByReset ? c.written->substr(0, content.size()) : *c.written;
    EXPECT_TRUE(content == expected) << "file content differs";
    // Progress is checked where data was expected. The counts never go back, and the last one
    // equals the file size: 200000 after a resume from 70000, since counts run from the file's
    // start.
    if (c.events.size() > 1 && c.events[1] == "OnPacketRecvd*") {
      ASSERT_FALSE(progress.empty());
      EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
      EXPECT_EQ(progress.back(), static_cast<std::int32_t>(content.size()));
    }
  } else {
    EXPECT_EQ(kxtest::FilesIn(scratch.Path()), Lines{});
  }
  // BytesTotal at the start is checked only in cases where a transaction started.
  if (!c.events.empty() && c.events[0] == "OnTransactionStart") {
    EXPECT_EQ(totalAtStart, c.totalAtStart);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, KXFtpDownload, testing::ValuesIn(Cases), testsupport::CaseName());
// The same test runs over both tables, with each instance named after its case.
INSTANTIATE_TEST_SUITE_P(Resume, KXFtpDownload, testing::ValuesIn(ResumeCases), testsupport::CaseName());

// The events of a passive download of `file` as f.bin into `target`, with
// the status texts of the dialogue; the PASV reply's address and port,
// which change from run to run, read "status: 227 *".
Lines PassiveDialogue(ServedFile file, bool resumeBroken, const std::string& target) {
  ftptest::Site site;
  site.files["f.bin"] = std::move(file);
  ftptest::FtpScriptServer server({{ServerAddress, site}});
  TKXFTP ftp(nullptr);
  kxtest::AnonymousLogin(ftp, ServerAddress, server.Port());
  ftp.Connect();
  ftp.Passive = true;
  ftp.ResumeBroken = resumeBroken;
  Lines events;
  kxtest::RecordEvents(ftp, events);
  // Set after RecordEvents: no OnDisconnect event, and level 1 turns the dialogue into "status:
  // ..." events.
  ftp.OnDisconnect = nullptr;
  ftp.ReportLevel = 1;
  ftp.Download("f.bin", target);
  for (auto& event : events) {
    // The 227 reply names the server's address and a port that changes every run.
    if (event.rfind("status: 227 ", 0) == 0) event = "status: 227 *";
  }
  return events;
}

TEST(KXFtpDownloadStatus, ReportsTheDialogueAndTheByteCount) {
  testenv::ScratchDir scratch;
  const ServedFile file = File([](ServedFile& f) { f.finalReply = "226-Transfer complete.\r\n226 Bye for now.\r\n"; });
  EXPECT_EQ(PassiveDialogue(file, false, scratch / "f.bin"),
            (Lines{"status: 227 *", "status: RETR f.bin",
                   "status: 150 Opening BINARY mode data connection for f.bin (200000 bytes).", "OnTransactionStart",
                   "OnPacketRecvd*", "OnTransactionStop", "status: Received 200000 Bytes",
                   "status: 226-Transfer complete.", "status: 226 Bye for now.", "OnTransactionStop", "OnSuccess(9)"}));
}

// The dialogue of a resume: the broken transfer's late 426 is read before
// the next PASV, REST is reported like RETR, and the count is of the whole
// file.
TEST(KXFtpDownloadStatus, AResumeReadsTheLateReplyBeforePasv) {
  testenv::ScratchDir scratch;
  // The resumed RETR's 150 names only the rest, 130000 bytes, while the received count reports the
  // whole 200000.
  EXPECT_EQ(PassiveDialogue(Cut({70000}), true, scratch / "f.bin"),
            (Lines{"status: 227 *", "status: RETR f.bin",
                   "status: 150 Opening BINARY mode data connection for f.bin (200000 bytes).", "OnTransactionStart",
                   "OnPacketRecvd*", "status: 426 Connection closed; transfer aborted.", "status: 227 *",
                   "status: REST 70000", "status: 350 Restart position accepted (70000).", "status: RETR f.bin",
                   "status: 150 Opening BINARY mode data connection for f.bin (130000 bytes).", "OnPacketRecvd*",
                   "OnTransactionStop", "status: Received 200000 Bytes", "status: 226 Transfer complete.",
                   "OnTransactionStop", "OnSuccess(9)"}));
  EXPECT_TRUE(testenv::ReadFile(scratch / "f.bin") == Content);
}

TEST(KXFtpDownloadUnconnected, ReportsNotConnectedOnce) {
  TKXFTP ftp(nullptr);
  Lines events;
  kxtest::RecordEvents(ftp, events);
  // Not connected: one OnFailure(9) and the exception, and no local file is made.
  EXPECT_EQ(kxtest::Outcome([&] { ftp.Download("f.bin", "never-written.bin"); }), "Exception: Not Connected");
  EXPECT_EQ(events, Lines{"OnFailure(9)"});
  EXPECT_FALSE(std::filesystem::exists("never-written.bin"));
  // A handler that sets Handled turns the same failure into "ok".
  ftp.OnFailure = [](bool& Handled, kxftp::TCmdType) { Handled = true; };
  EXPECT_EQ(kxtest::Outcome([&] { ftp.Download("f.bin", "never-written.bin"); }), "ok");
}

TEST(KXFtpDownloadActive, TurnsAwayADataConnectionFromAnotherAddress) {
  testenv::ScratchDir scratch;
  ftptest::Site site;
  site.files["f.bin"] = File([](ServedFile& f) { f.intruderFrom = "127.0.0.9"; });
  ftptest::FtpScriptServer server({{ServerAddress, site}});
  TKXFTP ftp(nullptr);
  kxtest::AnonymousLogin(ftp, ServerAddress, server.Port());
  ftp.Connect();
  Lines events;
  kxtest::RecordEvents(ftp, events);
  // At this level the refusal is reported as a status text.
  ftp.ReportLevel = 4;
  ftp.Download("f.bin", scratch / "f.bin");
  EXPECT_TRUE(testenv::ReadFile(scratch / "f.bin") == Content);
  // Exactly one connection was turned away, the one from 127.0.0.9.
  EXPECT_EQ(server.IntrudersTurnedAway(), 1);
  EXPECT_NE(std::find(events.begin(), events.end(), "status: Refused data connection from 127.0.0.9"), events.end());
}

}  // namespace
