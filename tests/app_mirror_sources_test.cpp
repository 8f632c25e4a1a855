// The installer from several hosts at once, against the scripted server:
// hosts that agree fill one file together; a hanging host is dropped and
// its rest fetched by the others; a busy host sits out; a host that names
// another size is not combined; one that refuses REST leaves; without a
// size the run keeps to one source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/MirrorSources.h"
#include "tests/support/fixtures/ftp_script_server.h"
#include "tests/support/fixtures/test_env.h"

namespace {

using ftpmain::TMirrorSources;
using ftpmain::TSourceHost;
using ftpmain::TSourcesResult;

std::string Payload(std::size_t size) {
  std::mt19937 generator(static_cast<unsigned>(size));
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

const std::string Content = Payload(2 * 1024 * 1024);
const char* const kHosts[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};

class RecordingView : public ftpmain::TSourcesView {
 public:
  void Progress(std::uint64_t Done, std::uint64_t Total) override {
    EXPECT_GE(Done, lastDone);
    EXPECT_EQ(Total, Content.size());
    lastDone = Done;
  }
  void Log(const std::string& Line) override { lines.push_back(Line); }
  bool Stopped() const override { return stopAfter > 0 && lastDone >= stopAfter; }
  bool Logged(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  std::vector<std::string> lines;
  std::uint64_t lastDone = 0;
  std::uint64_t stopAfter = 0;  // the end is asked for once this much has arrived (0: never)
};

// A host serving the file at a modest pace, so that the sources overlap.
ftptest::Site Mirror(const std::string& content = Content) {
  ftptest::Site site;
  site.files["f.bin"] = {.content = content, .pieceSize = 32 * 1024, .pauseMs = 5};
  site.replies["SIZE f.bin"] = "213 " + std::to_string(content.size()) + "\r\n";
  return site;
}

struct SourcesCase {
  const char* name;
  std::map<std::string, ftptest::Site> sites;
  TSourcesResult result = TSourcesResult::Complete;
  std::vector<std::string> logged;   // parts of log lines that must be there
  std::vector<std::string> retrAt;   // hosts that must have sent data
};

std::vector<SourcesCase> Cases() {
  std::vector<SourcesCase> cases;
  cases.push_back({"three hosts that agree fill one file",
                   {{kHosts[0], Mirror()}, {kHosts[1], Mirror()}, {kHosts[2], Mirror()}},
                   TSourcesResult::Complete,
                   {"source 127.0.0.2 started", "source 127.0.0.3 started", "source 127.0.0.4 started"},
                   {kHosts[0], kHosts[1], kHosts[2]}});
  {
    ftptest::Site hanging = Mirror();
    hanging.files["f.bin"].sendLimit = 64 * 1024;
    hanging.files["f.bin"].ending = ftptest::ServedFile::Ending::Stall;
    hanging.replies["ABOR"] = ftptest::Reply::Silence();
    cases.push_back({"a host that hangs with both connections silent is dropped",
                     {{kHosts[0], Mirror()}, {kHosts[1], hanging}, {kHosts[2], Mirror()}},
                     TSourcesResult::Complete,
                     // Dropped for its silence, or when its range was taken
                     // over and it did not answer ABOR, whichever came first.
                     {"source 127.0.0.3 dropped: "},
                     {kHosts[0], kHosts[2]}});
  }
  {
    ftptest::Site busy = Mirror();
    busy.greeting = "421 Too many connections, try later.\r\n";
    cases.push_back({"a busy host sits out",
                     {{kHosts[0], Mirror()}, {kHosts[1], busy}, {kHosts[2], Mirror()}},
                     TSourcesResult::Complete,
                     {"127.0.0.3 is busy, it sits out"},
                     {kHosts[0], kHosts[2]}});
  }
  {
    ftptest::Site other = Mirror(Content.substr(0, Content.size() - 1));
    cases.push_back({"a host that names another size is not combined",
                     {{kHosts[0], Mirror()}, {kHosts[1], other}},
                     TSourcesResult::Complete,
                     {"127.0.0.3 serves 2097151 bytes, not 2097152: not combined"},
                     {kHosts[0]}});
  }
  {
    ftptest::Site noRest = Mirror();
    noRest.replies["REST"] = "502 Not implemented.\r\n";
    cases.push_back({"a host that refuses REST leaves; the others bring the file",
                     {{kHosts[0], Mirror()}, {kHosts[1], noRest}},
                     TSourcesResult::Complete,
                     {"source 127.0.0.3 dropped: 502 Not implemented."},
                     {kHosts[0]}});
  }
  {
    ftptest::Site noSize = Mirror();
    noSize.replies.erase("SIZE f.bin");
    cases.push_back({"no size: one source, as before", {{kHosts[0], noSize}, {kHosts[1], Mirror()}},
                     TSourcesResult::NotSuitable, {}, {}});
  }
  return cases;
}

class MirrorSources : public testing::TestWithParam<SourcesCase> {};

TEST_P(MirrorSources, Fetch) {
  {
    const SourcesCase& c = GetParam();
    ftptest::FtpScriptServer server(c.sites);
    testenv::ScratchDir scratch;
    RecordingView view;
    ftpmain::TSourcesSetup setup;
    setup.Port = server.Port();
    setup.UserID = "anonymous";
    setup.Password = "guest@example.com";
    setup.EndBoundMs = 500;
    setup.Limits.Silence = std::chrono::milliseconds(1000);
    std::vector<TSourceHost> hosts;
    for (const auto& [address, site] : c.sites) hosts.push_back({address, "f.bin"});
    TSourcesResult result;
    {
      TMirrorSources sources(view, setup);
      result = sources.Fetch(hosts, scratch / "f.bin");
      EXPECT_EQ(result, c.result);
      if (result == TSourcesResult::Complete) EXPECT_EQ(sources.Fetched() < 2 * Content.size(), true);
    }
    if (result == TSourcesResult::Complete) EXPECT_TRUE(testenv::ReadFile(scratch / "f.bin") == Content);
    for (const std::string& part : c.logged) EXPECT_TRUE(view.Logged(part)) << part;
    for (const std::string& host : c.retrAt) {
      const auto transcript = server.Transcript(host);
      EXPECT_TRUE(std::count(transcript.begin(), transcript.end(), "RETR f.bin") > 0) << host;
    }
    if (HasFailure()) {
      for (const std::string& line : view.lines) ADD_FAILURE() << "log: " << line;
    }
  }
}

// The end asked for (the close box, the session's end) while three sources
// run: the fetch returns at once, stopped, and every session is let go.
TEST(MirrorSourcesStopped, TheEndAskedForEndsEverySource) {
  std::map<std::string, ftptest::Site> sites;
  for (const char* host : kHosts) {
    sites[host] = Mirror();
    sites[host].files["f.bin"].pauseMs = 50;  // slow enough to be stopped midway
  }
  ftptest::FtpScriptServer server(sites);
  testenv::ScratchDir scratch;
  RecordingView view;
  view.stopAfter = 256 * 1024;
  ftpmain::TSourcesSetup setup;
  setup.Port = server.Port();
  setup.UserID = "anonymous";
  setup.Password = "guest@example.com";
  {
    TMirrorSources sources(view, setup);
    EXPECT_EQ(sources.Fetch({{kHosts[0], "f.bin"}, {kHosts[1], "f.bin"}, {kHosts[2], "f.bin"}}, scratch / "f.bin"),
              TSourcesResult::Stopped);
    EXPECT_LT(view.lastDone, Content.size());
  }
  // Once the sources are gone, no session stays open.
  server.WaitUntilIdle();
}

INSTANTIATE_TEST_SUITE_P(Cases, MirrorSources, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<SourcesCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
