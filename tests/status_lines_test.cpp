// The lines of a view without a window (framework/status_lines.h), the
// rules that the views on standard error (stderr_view) of both backends
// share: held status texts, progress thinned to about a line a second on a
// file or a pipe, one line in place on a terminal.
#include "framework/status_lines.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Records what is written; its clock moves only when told to.
class RecordingSink final : public px::TStatusLineSink {
 public:
  // terminal chooses the view's in-place path with \r. erases chooses whether a line ends with
  // "\x1b[K" or a shorter line is padded with spaces over a longer one.
  RecordingSink(bool terminal, bool erases) : terminal_(terminal), erases_(erases) {}
  void Write(const std::string& bytes) override { out += bytes; }
  bool Terminal() override { return terminal_; }
  bool ErasesLineEnd() override { return erases_; }
  void FlushLater() override { ++flushesAsked; }
  // Gives the field now, which only Wait steps move, so thinning by time is tested without
  // sleeping. For example, 4999ms then 1ms puts "3 of 4" 5000ms after "1 of 4".
  TClock::time_point Now() override { return now; }

  // Every byte the view writes lands here, so the expected strings check \r, "\x1b[K", padding and
  // line ends exactly.
  std::string out;
  // Counts FlushLater calls. The view asks for one per status text, as the last test checks.
  int flushesAsked = 0;
  TClock::time_point now{};

 private:
  bool terminal_;
  bool erases_;
};

// One step of a view's life.
struct Step {
  // kind alone decides what the test loop does. text is read by Text, Report and Line, and wait
  // only by Wait.
  enum Kind { Text, Report, Wait, Flush, Line, Settle } kind;
  std::string text;  // Text, Report, Line
  std::chrono::milliseconds wait{};
};
Step Text(std::string text) { return {Step::Text, std::move(text)}; }
// A progress report: its status text, then a position.
Step Report(std::string text) { return {Step::Report, std::move(text)}; }
// A Wait step never calls the view. It only moves the sink's clock, which the view sees on its
// next call.
Step Wait(std::chrono::milliseconds ms) { return {Step::Wait, {}, ms}; }
Step Flush() { return {Step::Flush, {}}; }
Step Line(std::string text) { return {Step::Line, std::move(text)}; }
Step Settle() { return {Step::Settle, {}}; }

// name goes to SCOPED_TRACE, terminal and erases build the sink, and expected is every byte
// written once the steps have run.
struct Case {
  const char* name;
  bool terminal;
  bool erases;
  std::vector<Step> steps;
  std::string expected;
};

// Each case gets a fresh sink and view, so held texts and the last write time never carry over
// between cases.
TEST(StatusLines, WritesWhatTheWindowWouldShow) {
  const std::vector<Case> cases = {
      {"a file: reports within a second give the first and, at the run's end, the last",
       false,
       true,
       {Text("Beginning Data Transfer"), Report("1 of 5 loaded"), Wait(300ms), Report("2 of 5 loaded"), Wait(300ms),
        Report("3 of 5 loaded"), Wait(300ms), Report("4 of 5 loaded"), Text("Data Transfer Complete"), Flush()},
       "Beginning Data Transfer\n1 of 5 loaded\n4 of 5 loaded\nData Transfer Complete\n"},
      {"a file: a report a few seconds or more after the last written one is written at once",
       false,
       true,
       {Report("1 of 4 loaded"), Wait(4999ms), Report("2 of 4 loaded"), Wait(1ms), Report("3 of 4 loaded"),
        Wait(10s), Report("4 of 4 loaded")},
       "1 of 4 loaded\n3 of 4 loaded\n4 of 4 loaded\n"},
      {"a file: the last report of a run is written when the view settles",
       false,
       true,
       {Report("1 of 3 loaded"), Report("2 of 3 loaded"), Report("3 of 3 loaded"), Settle()},
       "1 of 3 loaded\n3 of 3 loaded\n"},
      {"a file: the last report of a run comes before a message",
       false,
       true,
       {Report("1 of 3 loaded"), Report("2 of 3 loaded"), Line("Stopped")},
       "1 of 3 loaded\n2 of 3 loaded\nStopped\n"},
      {"a held text is written by the later flush, or before the next text",
       false,
       true,
       {Text("Connected"), Text("Disconnected"), Flush(), Flush(), Text("DoCommand success"), Line("done")},
       "Connected\nDisconnected\nDoCommand success\ndone\n"},
      {"a position that no text precedes writes nothing",
       true,
       true,
       {Report("1 of 2 loaded"), Step{Step::Report, ""}, Settle()},
       "\r1 of 2 loaded\x1b[K\n"},
      {"a terminal: reports update one line, ended before the next text and before a message",
       true,
       true,
       {Text("Beginning Data Transfer"), Report("1 of 3 loaded"), Report("2 of 3 loaded"), Report("3 of 3 loaded"),
        Text("Data Transfer Complete"), Flush(), Report("1 of 3 loaded"), Line("Stopped"), Settle()},
       "Beginning Data Transfer\n\r1 of 3 loaded\x1b[K\r2 of 3 loaded\x1b[K\r3 of 3 loaded\x1b[K\n"
       "Data Transfer Complete\n\r1 of 3 loaded\x1b[K\nStopped\n"},
      {"a terminal without the erase sequence: a shorter line is padded over the longer one",
       true,
       false,
       {Report("1000 of 1000 loaded"), Report("7 of 9 loaded"), Report("8 of 9 loaded"), Settle()},
       "\r1000 of 1000 loaded\r7 of 9 loaded      \r8 of 9 loaded\n"},
      {"a terminal is never thinned",
       true,
       true,
       {Report("1 of 2 loaded"), Report("2 of 2 loaded"), Settle()},
       "\r1 of 2 loaded\x1b[K\r2 of 2 loaded\x1b[K\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink(c.terminal, c.erases);
    px::TStatusLines lines(sink);
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::Text: lines.StatusText(step.text); break;
        // A Report is a StatusText followed by ProgressMoved. An empty text skips StatusText, so
        // the position follows no new text, as in the case expecting only one line.
        case Step::Report:
          if (!step.text.empty()) lines.StatusText(step.text);
          lines.ProgressMoved();
          break;
        case Step::Wait: sink.now += step.wait; break;
        case Step::Flush: lines.Flush(); break;
        case Step::Line: lines.WriteLine(step.text); break;
        case Step::Settle: lines.Settle(); break;
      }
    }
    // The whole output is compared, so a missing final "\n" from Settle, Flush or a later text
    // fails as well.
    EXPECT_EQ(sink.out, c.expected);
  }
}

// Every status text asks for a later flush: one that no position follows
// must not stay unwritten while the program waits.
TEST(StatusLines, EveryStatusTextAsksForAFlush) {
  // A non-terminal sink holds status texts instead of writing them, so out stays empty until
  // Flush.
  RecordingSink sink(false, true);
  px::TStatusLines lines(sink);
  lines.StatusText("Connected");
  EXPECT_EQ(sink.out, "");
  // The flush request comes with the text itself, before anything is written.
  EXPECT_EQ(sink.flushesAsked, 1);
  lines.StatusText("Disconnected");
  EXPECT_EQ(sink.flushesAsked, 2);
  // Both held texts come out in order, each on its own line: the second does not replace the
  // first.
  lines.Flush();
  EXPECT_EQ(sink.out, "Connected\nDisconnected\n");
}

}  // namespace
