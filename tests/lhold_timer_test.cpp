// TThreadTimer: when a system timer runs, what restarts its period, refused
// timers, failing handlers, its window's messages and its destruction.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/Lhold.h"
#include "platform/application.h"
#include "platform/test_seams.h"
#include "platform/window.h"
#include "tests/support/fixtures/message_pump.h"

namespace {

using lhold::TThreadTimer;
using testsupport::PumpFor;
using testsupport::PumpTimerPeriods;
using testsupport::PumpUntil;

// Counts the ticks that reach Timer, with or without OnTimer.
class CountingTimer : public TThreadTimer {
 public:
  using TThreadTimer::TThreadTimer;
  int ticks = 0;

 protected:
  void Timer() override {
    ++ticks;
    TThreadTimer::Timer();
  }
};

// True when the timer's window has a system timer (killing it on the way).
bool HasSystemTimer(const TThreadTimer& timer) { return px::KillTimer(timer.WindowHandle(), 1); }

class ThreadTimerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    px::RefuseTimersForTesting(false);
    px::Application().OnException = nullptr;
    PumpFor(0);
  }
  int onTimerCalls = 0;
  px::TNotifyEvent countCalls = [this](px::TObject*) { ++onTimerCalls; };
};

TEST_F(ThreadTimerTest, RunsOnlyWhenAnUpdateFoundIntervalEnabledAndHandler) {
  struct Case {
    const char* name;
    std::function<void(TThreadTimer&, const px::TNotifyEvent&)> setUp;
    bool runs;
  };
  const std::vector<Case> cases = {
      {"new timer, no setter used yet", [](TThreadTimer&, const px::TNotifyEvent&) {}, false},
      {"interval 0", [](TThreadTimer& t, const px::TNotifyEvent& h) { t.SetOnTimer(h), t.SetInterval(0); }, false},
      {"no OnTimer", [](TThreadTimer& t, const px::TNotifyEvent&) { t.SetInterval(10); }, false},
      {"disabled",
       [](TThreadTimer& t, const px::TNotifyEvent& h) { t.SetOnTimer(h), t.SetInterval(10), t.SetEnabled(false); },
       false},
      {"all three set", [](TThreadTimer& t, const px::TNotifyEvent& h) { t.SetInterval(10), t.SetOnTimer(h); }, true},
      {"re-enabled",
       [](TThreadTimer& t, const px::TNotifyEvent& h) {
         t.SetInterval(10), t.SetOnTimer(h), t.SetEnabled(false), t.SetEnabled(true);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingTimer timer(nullptr);
    c.setUp(timer, countCalls);
    if (c.runs) {
      ASSERT_TRUE(PumpUntil([&] { return timer.ticks > 0; }));
    } else {
      ASSERT_TRUE(PumpTimerPeriods(10));  // a timer of 10 ms would have ticked meanwhile
    }
    EXPECT_EQ(timer.ticks > 0, c.runs);
    EXPECT_EQ(HasSystemTimer(timer), c.runs);
  }
}

// Two timers start together with a period of 400 ms; 200 ms later one gets
// its present values again (no restart: ticks at 400), the other a period
// of 300 (restart: ticks at 500). A wrong restart of the first would move
// it to 600, behind the second.
TEST_F(ThreadTimerTest, SameValueKeepsThePeriodNewIntervalRestartsIt) {
  std::vector<std::string> order;
  TThreadTimer kept(nullptr);
  TThreadTimer restarted(nullptr);
  kept.SetInterval(400);
  restarted.SetInterval(400);
  kept.SetOnTimer([&](px::TObject*) { order.push_back("kept"); });
  restarted.SetOnTimer([&](px::TObject*) { order.push_back("restarted"); });
  PumpFor(200);
  ASSERT_TRUE(order.empty());
  kept.SetEnabled(true);
  kept.SetInterval(400);
  restarted.SetInterval(300);
  ASSERT_TRUE(PumpUntil([&] { return order.size() >= 2; }));
  EXPECT_EQ(order[0], "kept");
  EXPECT_EQ(order[1], "restarted");
}

TEST_F(ThreadTimerTest, RefusedTimerRaisesNoTimerAndKeepsTheValue) {
  struct Case {
    const char* name;
    std::function<void(TThreadTimer&)> prepare;  // leaves the timer idle, one setter away from running
    std::function<void(TThreadTimer&)> set;
    std::function<bool(const TThreadTimer&)> stored;
  };
  const px::TNotifyEvent handler = countCalls;
  const std::vector<Case> cases = {
      {"Interval",
       [&](TThreadTimer& t) { t.SetInterval(0), t.SetOnTimer(handler); },
       [](TThreadTimer& t) { t.SetInterval(25); },
       [](const TThreadTimer& t) { return t.Interval() == 25; }},
      {"Enabled",
       [&](TThreadTimer& t) { t.SetEnabled(false), t.SetOnTimer(handler), t.SetInterval(25); },
       [](TThreadTimer& t) { t.SetEnabled(true); },
       [](const TThreadTimer& t) { return t.Enabled(); }},
      {"OnTimer",
       [&](TThreadTimer& t) { t.SetInterval(25); },
       [&](TThreadTimer& t) { t.SetOnTimer(handler); },
       [](const TThreadTimer& t) { return static_cast<bool>(t.OnTimer()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TThreadTimer timer(nullptr);
    c.prepare(timer);
    px::RefuseTimersForTesting(true);
    try {
      c.set(timer);
      ADD_FAILURE() << "no exception";
    } catch (const px::Exception& e) {
      EXPECT_EQ(e.Message(), "No Timer");
    }
    px::RefuseTimersForTesting(false);
    EXPECT_TRUE(c.stored(timer));
    EXPECT_FALSE(HasSystemTimer(timer));
  }
}

TEST_F(ThreadTimerTest, FailingHandlerGoesToTheApplicationAndTheTimerRunsOn) {
  std::vector<std::pair<px::TObject*, std::string>> reports;
  px::Application().OnException = [&](px::TObject* sender, const std::exception& e) {
    reports.emplace_back(sender, e.what());
  };
  TThreadTimer timer(nullptr);
  timer.SetInterval(10);
  timer.SetOnTimer([](px::TObject*) { throw std::runtime_error("handler failed"); });
  ASSERT_TRUE(PumpUntil([&] { return reports.size() >= 2; }));
  for (const auto& [sender, text] : reports) {
    EXPECT_EQ(sender, &timer);
    EXPECT_EQ(text, "handler failed");
  }
}

TEST_F(ThreadTimerTest, WindowAnswersItsMessages) {
  struct Case {
    const char* name;
    px::UINT message;
    int onTimerCalls;
  };
  const std::vector<Case> cases = {
      {"WM_TIMER runs Timer", px::WM_TIMER, 1},
      {"WM_ACTIVATEAPP is answered 0 without OnTimer", px::WM_ACTIVATEAPP, 0},
      {"other messages get default processing", px::WM_USER + 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    onTimerCalls = 0;
    TThreadTimer timer(nullptr);
    timer.SetEnabled(false);
    timer.SetOnTimer(countCalls);
    EXPECT_EQ(px::SendMessage(timer.WindowHandle(), c.message, 1, 0), 0);
    EXPECT_EQ(onTimerCalls, c.onTimerCalls);
  }
}

TEST_F(ThreadTimerTest, DestroyedRunningTimerFiresNoMore) {
  auto timer = std::make_unique<TThreadTimer>(nullptr);
  timer->SetInterval(5);
  timer->SetOnTimer(countCalls);
  ASSERT_TRUE(PumpUntil([&] { return onTimerCalls > 0; }));
  px::Sleep(30);  // the next tick is due, perhaps already queued
  const int before = onTimerCalls;
  timer.reset();
  ASSERT_TRUE(PumpTimerPeriods(5));  // its ticks would have come meanwhile
  EXPECT_EQ(onTimerCalls, before);
}

TEST_F(ThreadTimerTest, OwnerDestroysItsTimer) {
  auto owner = std::make_unique<px::TComponent>(nullptr);
  auto* timer = new TThreadTimer(owner.get());
  timer->SetInterval(5);
  timer->SetOnTimer(countCalls);
  ASSERT_EQ(owner->ComponentCount(), 1);
  owner.reset();  // frees the running timer; no tick may reach it afterwards
  ASSERT_TRUE(PumpTimerPeriods(5));  // its ticks would have come meanwhile
  EXPECT_EQ(onTimerCalls, 0);
}

}  // namespace
