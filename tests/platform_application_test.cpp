// The application object: title, end request, message box, exception report
// and the bounded wait for work.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/application.h"
#include "framework/component.h"
#include "platform/window.h"
#include "tests/support/fixtures/message_pump.h"

namespace {

using namespace px;
using Clock = std::chrono::steady_clock;

// Every message id CountingProc receives, in arrival order; SetUp clears it and the tests compare
// it with the exact sequence they expect.
std::vector<UINT> seen;
LRESULT CountingProc(HWND, UINT message, WPARAM, LPARAM) {
  seen.push_back(message);
  // A handler that asks for the end from inside dispatch, which RunEndsWhenAHandlerAsksForTheEnd
  // relies on; every other message is only recorded.
  if (message == WM_USER + 1) Application().Terminate();
  return 0;
}

HWND MakeWindow() {
  // SetUp runs this for each test, so the class is registered only when it is not known yet.
  if (!GetClassInfo("ApplicationTestClass")) RegisterClass({"ApplicationTestClass", CountingProc, sizeof(LONG_PTR)});
  return CreateHiddenWindow("ApplicationTestClass");
}

using Box = std::pair<std::string, std::string>;

class ApplicationTest : public testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    window = MakeWindow();
    // Instead of showing anything, each box is kept as a (caption, text) pair in boxes.
    Application().SetMessageBoxPresenter([this](const std::string& caption, const std::string& text) {
      boxes.emplace_back(caption, text);
    });
  }
  // The hooks are reset so that the next test starts with the default presenter and no handlers;
  // ProcessMessages runs last to dispatch whatever is still queued.
  void TearDown() override {
    DestroyWindow(window);
    Application().SetMessageBoxPresenter(nullptr);
    Application().OnException = nullptr;
    Application().OnMinimize = nullptr;
    Application().ProcessMessages();
  }
  HWND window = nullptr;
  std::vector<Box> boxes;
};

TEST_F(ApplicationTest, TitleIsTheProgramNameWithoutFolderAndExtension) {
  // The folder is cut at either '/' or '\\' and only the last extension goes: "setup.v2.bin" gives
  // "setup.v2", while a lone leading dot is not an extension, so ".hidden" stays whole.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/local/bin/ftpPX", "ftpPX"},
      {"ftpPX.exe", "ftpPX"},
      {"./tools/setup.v2.bin", "setup.v2"},
      {".hidden", ".hidden"},
      {"plain", "plain"},
      {"C:\\Program Files\\ftpPX\\ftpPX.exe", "ftpPX"},
  };
  for (const auto& [argv0, title] : cases) {
    // argv ends with a null entry as a real one does; the cast is needed only because Initialize
    // takes char pointers.
    char* argv[] = {const_cast<char*>(argv0), nullptr};
    // Initialize is called again for each case, and each call sets Title anew.
    Application().Initialize(1, argv);
    EXPECT_EQ(Application().Title, title) << argv0;
  }
}

TEST_F(ApplicationTest, MessageBoxShowsTitleAndText) {
  Application().Title = "ftpPX";
  Application().MessageBox("Download failed");
  EXPECT_EQ(boxes, (std::vector<Box>{{"ftpPX", "Download failed"}}));
}

TEST_F(ApplicationTest, DefaultMessageBoxWritesLinesToStandardError) {
  Application().SetMessageBoxPresenter(nullptr);
  testing::internal::CaptureStderr();
  // With no presenter, "\r" and "\r\n" each become one line feed and a final "\n" is added, so
  // this text prints as three lines.
  Application().MessageBox("first\rsecond\r\nthird");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "first\nsecond\nthird\n");
}

// The one line-break rule of message texts, used by every presenter.
TEST(MessageText, EachBreakBecomesOneLineFeed) {
  // "\r\n" counts as one break, but "\n\r" as two ("a\n\rb" gives "a\n\nb"); a trailing "\r"
  // becomes "\n", and empty text stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"one line", "one line"},
      {"a\rb", "a\nb"},
      {"a\r\nb", "a\nb"},
      {"a\nb", "a\nb"},
      {"Failed:\r\rsee the page", "Failed:\n\nsee the page"},
      {"a\r\n\r\nb", "a\n\nb"},
      {"a\n\rb", "a\n\nb"},
      {"end\r", "end\n"},
      {"\r\n", "\n"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(WithLineFeeds(text), expected) << testing::PrintToString(text);
}

TEST_F(ApplicationTest, ExceptionReportGoesToTheHandlerOrToAMessageBox) {
  Exception error("10061:Connection refused");
  TObject sender;
  Application().HandleException(&sender, error);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes.back().second, "10061:Connection refused");

  TObject* reportedSender = nullptr;
  std::string reported;
  // Once OnException is set, HandleException passes it the sender and the exception and shows no
  // box.
  Application().OnException = [&](TObject* s, const std::exception& e) {
    reportedSender = s;
    reported = e.what();
  };
  Application().HandleException(&sender, error);
  EXPECT_EQ(boxes.size(), 1u) << "the handler replaces the box";
  EXPECT_EQ(reportedSender, &sender);
  EXPECT_EQ(reported, "10061:Connection refused");
}

TEST_F(ApplicationTest, MinimizeSetsTheStateAndCallsTheHook) {
  int calls = 0;
  Application().OnMinimize = [&calls] { ++calls; };
  Application().Minimize();
  EXPECT_TRUE(Application().Minimized());
  EXPECT_EQ(calls, 1);
}

TEST_F(ApplicationTest, WaitForWorkDispatchesWhatIsPendingWithoutBlocking) {
  PostMessage(window, WM_USER + 2, 0, 0);
  // With a message already queued, WaitForWork dispatches it and returns instead of waiting.
  Application().WaitForWork(-1);  // would block for good if it did not see the message
  EXPECT_EQ(seen, std::vector<UINT>{WM_USER + 2});
}

TEST_F(ApplicationTest, WaitForWorkSleepsUntilTheBound) {
  // Empties the queue first so that nothing ends the wait early; 39 rather than 40 leaves a
  // millisecond of slack.
  Application().ProcessMessages();
  const auto start = Clock::now();
  Application().WaitForWork(40);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(39));
  EXPECT_TRUE(seen.empty());
}

TEST_F(ApplicationTest, WaitForWorkWakesForATimerAndDeliversIt) {
  ASSERT_NE(SetTimer(window, 1, 30), 0u);
  // Only the timer can end the wait; the long bound only keeps a fault from
  // hanging the test.
  ASSERT_TRUE(Application().WaitUntil([] { return !seen.empty(); }, testsupport::kHangGuardMs));
  KillTimer(window, 1);
  EXPECT_EQ(seen, std::vector<UINT>{WM_TIMER});
}

// The end request cannot be taken back, so these run in a child process.
void ExpectInChild(bool ok, const char* what) {
  // Inside EXPECT_EXIT a failed check must show as the exit code, so it prints its reason and ends
  // with code 1; std::_Exit runs no destructors or atexit handlers.
  if (!ok) {
    fprintf(stderr, "failed: %s\n", what);
    std::_Exit(1);
  }
}

TEST_F(ApplicationTest, TerminateTakesEffectWhenALoopSeesIt) {
  // Terminate only records the request; the next ProcessMessages delivers what was posted before
  // it and then reports Terminated, after which MessageBox must not reach the presenter, which
  // would end the child with code 2.
  EXPECT_EXIT(
      {
        Application().SetMessageBoxPresenter([](const std::string&, const std::string&) {
          fprintf(stderr, "presenter called\n");
          std::_Exit(2);
        });
        PostMessage(window, WM_USER + 2, 0, 0);
        Application().Terminate();
        ExpectInChild(!Application().Terminated(), "the request alone ends nothing");
        Application().ProcessMessages();
        ExpectInChild(seen == std::vector<UINT>{WM_USER + 2}, "the message before the request is delivered");
        ExpectInChild(Application().Terminated(), "ProcessMessages saw the request");
        Application().MessageBox("never shown");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ApplicationTest, RunEndsWhenAHandlerAsksForTheEnd) {
  // WM_USER + 3 was queued before the handler's Terminate, so Run still delivers it before
  // returning.
  EXPECT_EXIT(
      {
        PostMessage(window, WM_USER + 2, 0, 0);
        PostMessage(window, WM_USER + 1, 0, 0);  // its handler calls Terminate
        PostMessage(window, WM_USER + 3, 0, 0);
        Application().Run();
        ExpectInChild(Application().Terminated(), "Run returned after the end");
        ExpectInChild((seen == std::vector<UINT>{WM_USER + 2, WM_USER + 1, WM_USER + 3}),
                      "the messages waiting before the end marker are delivered");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ApplicationTest, WaitForWorkSeesTheEndRequest) {
  EXPECT_EXIT(
      {
        Application().Terminate();
        Application().WaitForWork(-1);
        ExpectInChild(Application().Terminated(), "WaitForWork saw the request");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
