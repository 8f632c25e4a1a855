// Hidden windows, the posted-message queue and window timers.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/application.h"
#include "framework/component.h"
#include "platform/test_seams.h"
#include "platform/window.h"
#include "tests/support/fixtures/message_pump.h"

namespace {

using namespace px;

// One procedure call as the procedure saw it; the defaulted comparison checks all four fields, so
// a whole delivery sequence can be compared with a single EXPECT_EQ.
struct Delivered {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Delivered&) const = default;
};

// Shared by every window of both test classes, because the procedure is a plain function with no
// context of its own; SetUp clears it so each test starts from an empty record.
std::vector<Delivered> delivered;
// Runs inside the procedure after the message has been recorded.
std::function<void(const Delivered&)> onMessage;

// Records before calling the hook, so a hook that counts messages already sees its own, as the one
// in MissedPeriodsCoalesceIntoOneTimerMessage relies on.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Delivered d{window, message, wParam, lParam};
  delivered.push_back(d);
  if (onMessage) onMessage(d);
  // The doubled wParam shows that SendMessage returned the procedure's answer: a send with wParam
  // 21 answers 42.
  return static_cast<LRESULT>(wParam) * 2;
}

// The first class keeps one extra LONG_PTR word per window; the plain class has no extra bytes and
// so keeps no word.
constexpr const char* kClass = "MessagesTestClass";
constexpr const char* kPlainClass = "MessagesTestPlainClass";
// A private message number above WM_USER; kMsg + 1 and kMsg + 2 serve as further distinct numbers.
constexpr UINT kMsg = WM_USER + 7;

class MessagesTest : public testing::Test {
 protected:
  void SetUp() override {
    // Registered classes outlive a test, and a second RegisterClass of the same name is refused,
    // so registration happens only when GetClassInfo finds no class yet.
    if (!GetClassInfo(kClass)) {
      ASSERT_TRUE(RegisterClass({kClass, RecordingProc, sizeof(LONG_PTR)}));
    }
    if (!GetClassInfo(kPlainClass)) {
      ASSERT_TRUE(RegisterClass({kPlainClass, RecordingProc, 0}));
    }
    delivered.clear();
    // Cleared before the windows exist, so no hook left by an earlier test sees anything of this
    // one.
    onMessage = nullptr;
    a = CreateHiddenWindow(kClass);
    b = CreateHiddenWindow(kClass);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
  }
  void TearDown() override {
    // The hook goes first so that destroying the windows and draining the queue cannot run test
    // code that captured locals now gone.
    onMessage = nullptr;
    DestroyWindow(a);
    DestroyWindow(b);
    // Undoes the refusal seam even when a test stopped between turning it on and off.
    RefuseTimersForTesting(false);
    Application().ProcessMessages();
    // The handler set in ExceptionFromAHandlerIsReportedAndTheQueueGoesOn captures a local vector
    // by reference, so it must not stay installed.
    Application().OnException = nullptr;
  }

  int CountOf(UINT message) const {
    int n = 0;
    // The comparison yields a bool, which adds 1 for each matching message.
    for (const auto& d : delivered) n += d.message == message;
    return n;
  }
  // Waits, dispatching, until `count` messages of that number have arrived;
  // false when the hang guard passed first.
  bool WaitFor(UINT message, int count) {
    // Captures message and count by value; PumpUntil keeps dispatching while it polls.
    return testsupport::PumpUntil([=, this] { return CountOf(message) >= count; });
  }

  HWND a = nullptr;
  HWND b = nullptr;
};

TEST_F(MessagesTest, ClassesRegisterOnceAndWindowsStartQuiet) {
  // Refused although the extra bytes differ: the name alone decides.
  EXPECT_FALSE(RegisterClass({kClass, RecordingProc, 0}));
  EXPECT_FALSE(GetClassInfo("NoSuchClass"));
  EXPECT_EQ(CreateHiddenWindow("NoSuchClass"), nullptr);
  EXPECT_EQ(CreateHiddenWindow(nullptr), nullptr);

  // Creation sends nothing; the extra word starts at 0.
  Application().ProcessMessages();
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(GetWindowLongPtr(a, 0), 0);
  // SetWindowLongPtr answers the previous value: 0 at first, then 1234.
  EXPECT_EQ(SetWindowLongPtr(a, 0, 1234), 0);
  EXPECT_EQ(SetWindowLongPtr(a, 0, 99), 1234);
  EXPECT_EQ(GetWindowLongPtr(a, 0), 99);
  EXPECT_EQ(GetWindowLongPtr(b, 0), 0) << "each window has its own word";

  // A class without extra bytes has no word to keep.
  HWND plain = CreateHiddenWindow(kPlainClass);
  ASSERT_NE(plain, nullptr);
  // The write to a class with no extra bytes is dropped, so the read below still answers 0.
  SetWindowLongPtr(plain, 0, 5);
  EXPECT_EQ(GetWindowLongPtr(plain, 0), 0);
  DestroyWindow(plain);
}

TEST_F(MessagesTest, HandlesAreNeverReused) {
  HWND first = CreateHiddenWindow(kClass);
  ASSERT_TRUE(DestroyWindow(first));
  EXPECT_FALSE(IsWindow(first));
  EXPECT_FALSE(DestroyWindow(first));
  HWND second = CreateHiddenWindow(kClass);
  // A destroyed handle stays invalid even after a new window is created, since the new one gets
  // another handle.
  EXPECT_NE(first, second);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(IsWindow(second));
  EXPECT_FALSE(IsWindow(nullptr));
  DestroyWindow(second);
}

TEST_F(MessagesTest, PostedMessagesArriveInOrderAcrossWindows) {
  ASSERT_TRUE(PostMessage(a, kMsg, 1, 10));
  ASSERT_TRUE(PostMessage(b, kMsg, 2, 20));
  ASSERT_TRUE(PostMessage(a, kMsg + 1, 3, -30));
  ASSERT_TRUE(PostMessage(b, kMsg, 4, 40));
  EXPECT_TRUE(delivered.empty()) << "posting must not deliver";
  Application().ProcessMessages();
  // One queue serves all windows in posting order; messages are not grouped per window.
  std::vector<Delivered> expected{{a, kMsg, 1, 10}, {b, kMsg, 2, 20}, {a, kMsg + 1, 3, -30}, {b, kMsg, 4, 40}};
  EXPECT_EQ(delivered, expected);
}

TEST_F(MessagesTest, MessagesPostedByAHandlerFollowThoseAlreadyWaiting) {
  onMessage = [this](const Delivered& d) {
    // Message 3 is posted while 1 is handled, so it goes behind 2, which was already waiting.
    if (d.wParam == 1) PostMessage(a, kMsg, 3, 0);
  };
  PostMessage(a, kMsg, 1, 0);
  PostMessage(a, kMsg, 2, 0);
  Application().ProcessMessages();
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[0].wParam, 1u);
  EXPECT_EQ(delivered[1].wParam, 2u);
  EXPECT_EQ(delivered[2].wParam, 3u);
}

TEST_F(MessagesTest, SendMessageCallsTheProcedureAtOnce) {
  PostMessage(a, kMsg, 1, 0);
  // The send calls the procedure directly while the posted message 1 still waits, and answers 21
  // times 2.
  EXPECT_EQ(SendMessage(b, kMsg, 21, 5), 42);
  ASSERT_EQ(delivered.size(), 1u) << "the send does not wait for the queue";
  EXPECT_EQ(delivered[0], (Delivered{b, kMsg, 21, 5}));
  Application().ProcessMessages();
  EXPECT_EQ(delivered.size(), 2u);

  HWND gone = CreateHiddenWindow(kClass);
  DestroyWindow(gone);
  // A send to a destroyed window answers 0 without calling the procedure, as the unchanged count
  // shows.
  EXPECT_EQ(SendMessage(gone, kMsg, 21, 0), 0);
  EXPECT_EQ(delivered.size(), 2u);
  EXPECT_EQ(DefWindowProc(a, kMsg, 1, 2), 0);
}

TEST_F(MessagesTest, DestroyedWindowLosesQueuedAndLaterMessagesAndTimers) {
  PostMessage(a, kMsg, 1, 0);
  PostMessage(b, kMsg, 2, 0);
  PostMessage(a, kMsg, 3, 0);
  ASSERT_NE(SetTimer(a, 1, 10), 0u);
  // Destroying a drops its queued messages 1 and 3, kills its timer and refuses later posts and
  // timers; only b's message 2 survives.
  ASSERT_TRUE(DestroyWindow(a));
  EXPECT_FALSE(PostMessage(a, kMsg, 4, 0));
  EXPECT_FALSE(KillTimer(a, 1)) << "destroying the window killed its timer";
  EXPECT_EQ(SetTimer(a, 1, 10), 0u);
  Application().ProcessMessages();
  ASSERT_TRUE(testsupport::PumpTimerPeriods(10));  // the timer and the queue would have delivered by then
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], (Delivered{b, kMsg, 2, 0}));
}

TEST_F(MessagesTest, AWindowDestroyedByAHandlerGetsNothingMore) {
  onMessage = [this](const Delivered& d) {
    // b is destroyed while a's first message is handled: b's queued 2 is dropped, while a's 3
    // still arrives.
    if (d.wParam == 1) DestroyWindow(b);
  };
  PostMessage(a, kMsg, 1, 0);
  PostMessage(b, kMsg, 2, 0);
  PostMessage(a, kMsg, 3, 0);
  Application().ProcessMessages();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].wParam, 3u);
}

TEST_F(MessagesTest, TimerIsPeriodicUntilKilled) {
  // SetTimer answers the id it was given.
  ASSERT_EQ(SetTimer(a, 7, 20), 7u);
  ASSERT_TRUE(WaitFor(WM_TIMER, 3));
  // Every recorded message is a tick of this timer: window a, the id in wParam, lParam 0.
  for (const auto& d : delivered) EXPECT_EQ(d, (Delivered{a, WM_TIMER, 7, 0}));
  EXPECT_TRUE(KillTimer(a, 7));
  EXPECT_FALSE(KillTimer(a, 7));
  const int seen = CountOf(WM_TIMER);
  ASSERT_TRUE(testsupport::PumpTimerPeriods(20));  // a tick would have come meanwhile
  EXPECT_EQ(CountOf(WM_TIMER), seen);
}

TEST_F(MessagesTest, TimersOfTwoWindowsAndIdsAreSeparate) {
  ASSERT_NE(SetTimer(a, 1, 15), 0u);
  ASSERT_NE(SetTimer(b, 1, 15), 0u);
  ASSERT_NE(SetTimer(b, 2, 15), 0u);
  // Killing b's timer 1 leaves a's timer 1 and b's timer 2 running: a timer is named by its window
  // and its id together.
  KillTimer(b, 1);
  ASSERT_TRUE(WaitFor(WM_TIMER, 6));
  int fromA = 0, fromB2 = 0;
  for (const auto& d : delivered) {
    EXPECT_FALSE(d.window == b && d.wParam == 1) << "killed timer fired";
    fromA += d.window == a && d.wParam == 1;
    fromB2 += d.window == b && d.wParam == 2;
  }
  EXPECT_GT(fromA, 0);
  EXPECT_GT(fromB2, 0);
}

TEST_F(MessagesTest, TimerWaitsBehindAStreamOfPostedMessages) {
  // Each message takes longer than the timer's period and posts the next;
  // the timer is due all along but must come only once the queue is empty.
  constexpr int kStream = 6;
  // Each handler sleeps 15 ms, three periods of the 5 ms timer, and then posts the next message up
  // to number 6.
  onMessage = [this](const Delivered& d) {
    if (d.message != kMsg) return;
    Sleep(15);
    if (d.wParam < kStream) PostMessage(a, kMsg, d.wParam + 1, 0);
  };
  ASSERT_NE(SetTimer(a, 1, 5), 0u);
  PostMessage(a, kMsg, 1, 0);
  ASSERT_TRUE(WaitFor(WM_TIMER, 1));
  KillTimer(a, 1);
  ASSERT_GE(delivered.size(), static_cast<std::size_t>(kStream + 1));
  // Positions 0 to 5 are the stream and position 6 the first tick: WM_TIMER is made only once no
  // posted message waits.
  for (int i = 0; i < kStream; ++i) EXPECT_EQ(delivered[i].message, kMsg) << "position " << i;
  EXPECT_EQ(delivered[kStream].message, WM_TIMER);
}

TEST_F(MessagesTest, MissedPeriodsCoalesceIntoOneTimerMessage) {
  // The first handler blocks across many periods; afterwards one WM_TIMER is
  // due. The first WM_TIMER posts a marker: timer messages queued for the
  // missed periods would come before it, the next period's comes after it
  // (posted messages go first), and the marker's handler kills the timer.
  constexpr WPARAM kMarker = 9;
  onMessage = [this](const Delivered& d) {
    // 120 ms of sleep spans twelve 10 ms periods, all missed while the handler runs.
    if (d.message == kMsg && d.wParam == 0) Sleep(120);
    if (d.message == WM_TIMER && CountOf(WM_TIMER) == 1) PostMessage(a, kMsg, kMarker, 0);
    if (d.message == kMsg && d.wParam == kMarker) KillTimer(a, 1);
  };
  ASSERT_NE(SetTimer(a, 1, 10), 0u);
  PostMessage(a, kMsg, 0, 0);
  // A count of 2 means the first message and the marker; the marker's handler killed the timer, so
  // exactly one tick means the missed periods were folded into it.
  ASSERT_TRUE(testsupport::PumpUntil([this] { return CountOf(kMsg) == 2; }));
  EXPECT_EQ(CountOf(WM_TIMER), 1);
}

TEST_F(MessagesTest, KillTimerTakesBackADueTimer) {
  // The first handler lets the period pass; the second kills the timer
  // while it is due and before a WM_TIMER could be made.
  onMessage = [this](const Delivered& d) {
    if (d.wParam == 1) {
      // 40 ms is four periods, so the timer is due when message 2 is handled; the posted message
      // comes before any tick, and the kill withdraws the due one.
      Sleep(40);
      PostMessage(a, kMsg, 2, 0);
    } else if (d.wParam == 2) {
      KillTimer(a, 1);
    }
  };
  ASSERT_NE(SetTimer(a, 1, 10), 0u);
  PostMessage(a, kMsg, 1, 0);
  Application().ProcessMessages();
  ASSERT_TRUE(testsupport::PumpTimerPeriods(10));  // a timer left running would have ticked meanwhile
  EXPECT_EQ(CountOf(kMsg), 2);
  EXPECT_EQ(CountOf(WM_TIMER), 0);
}

TEST_F(MessagesTest, SettingATimerAgainRestartsItsPeriod) {
  using Clock = std::chrono::steady_clock;
  ASSERT_NE(SetTimer(a, 1, 100), 0u);
  // 70 of the 100 ms pass; without a restart the tick would come about 30 ms after the second
  // SetTimer.
  Sleep(70);
  const auto restarted = Clock::now();
  ASSERT_NE(SetTimer(a, 1, 100), 0u);
  ASSERT_TRUE(WaitFor(WM_TIMER, 1));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restarted);
  // 99 rather than 100 leaves room for duration_cast, which truncates to whole milliseconds.
  EXPECT_GE(elapsed.count(), 99) << "the first period was not restarted";
  KillTimer(a, 1);
}

TEST_F(MessagesTest, RefusedTimerAnswersZero) {
  RefuseTimersForTesting(true);
  // With the seam on, SetTimer fails and KillTimer finds no timer to kill.
  EXPECT_EQ(SetTimer(a, 1, 10), 0u);
  EXPECT_FALSE(KillTimer(a, 1));
  RefuseTimersForTesting(false);
  EXPECT_EQ(SetTimer(a, 1, 10), 1u);
  EXPECT_EQ(SetTimer(nullptr, 1, 10), 0u) << "no window, no timer";
  KillTimer(a, 1);
}

TEST_F(MessagesTest, ExceptionFromAHandlerIsReportedAndTheQueueGoesOn) {
  std::vector<std::string> reports;
  // OnException receives what the handler threw; delivery then goes on, and message 2 still
  // arrives.
  Application().OnException = [&reports](TObject*, const std::exception& e) { reports.push_back(e.what()); };
  onMessage = [](const Delivered& d) {
    if (d.wParam == 1) throw Exception("handler failed");
  };
  PostMessage(a, kMsg, 1, 0);
  PostMessage(a, kMsg, 2, 0);
  Application().ProcessMessages();
  EXPECT_EQ(CountOf(kMsg), 2);
  EXPECT_EQ(reports, std::vector<std::string>{"handler failed"});
}

// Message windows: the owner is kept in the window and found again by the
// class's procedure; once it lets go nothing reaches it.

struct WindowOwner {
  // The message numbers that reached this owner, in order.
  std::vector<UINT> got;
};
// Counts messages that reached OwnerProc for a window with no owner.
int ownerlessMessages = 0;

LRESULT OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for a window created without an owner or one already let go; those messages get default
  // processing, which answers 0, so the 5 below shows that the owner was found.
  auto* owner = MessageWindowOwner<WindowOwner>(window);
  if (!owner) {
    ++ownerlessMessages;
    return DefWindowProc(window, message, wParam, lParam);
  }
  owner->got.push_back(message);
  return 5;
}

using testsupport::kHangGuardMs;

// The extra LONG_PTR word is needed: AClassThatCannotKeepAnOwnerIsRefused shows a class with none
// refused.
const WindowClass kOwnerClass{"MessagesTestOwnerClass", OwnerProc, sizeof(LONG_PTR)};

class MessageWindowTest : public testing::Test {
 protected:
  void SetUp() override { ownerlessMessages = 0; }
  void TearDown() override {
    // Only windows made through Make are here; a test that creates one directly destroys it
    // itself.
    for (HWND window : windows) DestroyMessageWindow(window);
    Application().ProcessMessages();
  }
  HWND Make(const WindowClass& windowClass, void* owner, MessageWindowError* error = nullptr) {
    HWND window = CreateMessageWindow(windowClass, owner, error);
    // Failed creations are not kept, so TearDown never gets a null handle.
    if (window) windows.push_back(window);
    return window;
  }
  std::vector<HWND> windows;
};

TEST_F(MessageWindowTest, EachWindowReachesItsOwnOwner) {
  WindowOwner first, second;
  // Starts as a failure value, so reading None afterwards proves the call wrote it.
  MessageWindowError error = MessageWindowError::WindowNotCreated;
  HWND one = Make(kOwnerClass, &first, &error);
  EXPECT_EQ(error, MessageWindowError::None);
  // The second window finds the class registered and does not register it again.
  HWND two = Make(kOwnerClass, &second);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_TRUE(GetClassInfo(kOwnerClass.name));
  EXPECT_EQ(MessageWindowOwner<WindowOwner>(one), &first);
  EXPECT_EQ(SendMessage(one, kMsg, 0, 0), 5);
  PostMessage(two, kMsg + 1, 0, 0);
  PostMessage(one, kMsg + 2, 0, 0);
  // Waits for first's two messages, the send and the posted kMsg + 2.
  ASSERT_TRUE(Application().WaitUntil([&] { return first.got.size() == 2; }, kHangGuardMs));
  EXPECT_EQ(first.got, (std::vector<UINT>{kMsg, kMsg + 2}));
  EXPECT_EQ(second.got, std::vector<UINT>{kMsg + 1});
  EXPECT_EQ(ownerlessMessages, 0);
}

TEST_F(MessageWindowTest, WithoutAnOwnerMessagesGetDefaultProcessing) {
  HWND window = Make(kOwnerClass, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SendMessage(window, kMsg, 0, 0), 0);
  EXPECT_EQ(ownerlessMessages, 1);
}

TEST_F(MessageWindowTest, NothingReachesTheOwnerOnceItHasLetGo) {
  WindowOwner owner;
  // Made directly rather than through Make, because the test lets go of it itself.
  HWND window = CreateMessageWindow(kOwnerClass, &owner);
  ASSERT_NE(window, nullptr);
  PostMessage(window, kMsg, 0, 0);
  ASSERT_NE(SetTimer(window, 1, 10), 0u);
  DestroyMessageWindow(window);
  EXPECT_FALSE(IsWindow(window));
  // After DestroyMessageWindow the handle no longer leads to the owner.
  EXPECT_EQ(MessageWindowOwner<WindowOwner>(window), nullptr);
  EXPECT_FALSE(PostMessage(window, kMsg, 0, 0));
  EXPECT_EQ(SendMessage(window, kMsg, 0, 0), 0);
  // A control window's timer of the same period, started after the killed
  // one, ticks twice: the killed one and the queued message would have
  // arrived by then.
  WindowOwner control;
  HWND controlWindow = Make(kOwnerClass, &control);
  ASSERT_NE(SetTimer(controlWindow, 1, 10), 0u);
  ASSERT_TRUE(Application().WaitUntil([&] { return control.got.size() >= 2; }, kHangGuardMs));
  EXPECT_TRUE(owner.got.empty());
  EXPECT_EQ(ownerlessMessages, 0);
  // A null handle is passed too, to see that the call accepts it.
  DestroyMessageWindow(nullptr);
}

TEST_F(MessageWindowTest, AClassThatCannotKeepAnOwnerIsRefused) {
  struct Case {
    const char* what;
    WindowClass windowClass;
  };
  // Each class lacks one of the three things an owner needs: the extra word, a procedure or a
  // name.
  const Case cases[] = {
      {"no extra word", {"MessagesTestNoExtraWord", OwnerProc, 0}},
      {"no procedure", {"MessagesTestNoProcedure", nullptr, sizeof(LONG_PTR)}},
      {"no name", {nullptr, OwnerProc, sizeof(LONG_PTR)}},
  };
  for (const Case& c : cases) {
    WindowOwner owner;
    MessageWindowError error = MessageWindowError::None;
    EXPECT_EQ(Make(c.windowClass, &owner, &error), nullptr) << c.what;
    EXPECT_EQ(error, MessageWindowError::ClassNotRegistered) << c.what;
    // The nameless case has no name to look up.
    if (c.windowClass.name) {
      EXPECT_FALSE(GetClassInfo(c.windowClass.name)) << c.what;
    }
  }
}

}  // namespace
