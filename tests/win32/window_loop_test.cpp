// The Windows loop beside the native window: what the form's window and its
// controls do by themselves (painting, the system's timers of a control,
// such as the 10 ms one with which Wine's buttons track a resting pointer)
// ends no wait of the layer, while a click on a button, which reaches the
// form, ends one at once. Otherwise a component that waits for data would
// wake a hundred times a second while the pointer rests on Cancel.
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/forms.h"
#include "framework/forms_view.h"
#include "framework/win32/views.h"
#include "tests/support/message_pump.h"
#include "tests/support/named_cases.h"

namespace {

using testsupport::PrintTo;

constexpr px::UINT kWatchdogMessage = px::WM_USER + 1;
constexpr px::UINT_PTR kEndTimer = 1;
constexpr UINT_PTR kControlTimer = 7;

int endTimerTicks = 0;
int watchdogMessages = 0;

px::LRESULT LayerProc(px::HWND window, px::UINT message, px::WPARAM wParam, px::LPARAM lParam) {
  if (message == px::WM_TIMER && wParam == kEndTimer) ++endTimerTicks;
  if (message == kWatchdogMessage) ++watchdogMessages;
  return px::DefWindowProc(window, message, wParam, lParam);
}

// Posts to a layer window once the hang guard has passed, unless stopped
// first: a wait without bound that nothing else ends fails instead of hanging.
class Watchdog {
 public:
  explicit Watchdog(px::HWND window)
      : thread_([this, window] {
          std::unique_lock lock(mutex_);
          if (!stop_.wait_for(lock, std::chrono::milliseconds(testsupport::kHangGuardMs), [this] { return stopped_; })) {
            px::PostMessage(window, kWatchdogMessage, 0, 0);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    stop_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopped_ = false;
  std::thread thread_;
};

class WindowLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    px::SetViewBackend(&backend_);
    if (!px::GetClassInfo("WindowLoopTestClass")) px::RegisterClass({"WindowLoopTestClass", LayerProc, 0});
    layer_ = px::CreateHiddenWindow("WindowLoopTestClass");
    ASSERT_NE(layer_, nullptr);
    form_ = std::make_unique<px::TForm>(nullptr);
    form_->SetCaption("Window loop test");
    form_->SetClientWidth(256);
    form_->SetClientHeight(159);
    auto* button = new px::TButton(form_.get());
    button->SetBounds(92, 69, 75, 25);
    button->SetCaption("Cancel");
    button->OnClick = [this](px::TObject*) { ++clicks_; };
    form_->Show();
    ::HWND window = ::FindWindowW(L"ftpPXFormWindowClass", L"Window loop test");
    ASSERT_NE(window, nullptr);
    button_ = ::FindWindowExW(window, nullptr, L"Button", nullptr);
    ASSERT_NE(button_, nullptr);
    // Showing the window activates the form, which is work: taken here.
    px::Application().ProcessMessages();
    endTimerTicks = 0;
    watchdogMessages = 0;
  }
  void TearDown() override {
    if (button_) ::KillTimer(button_, kControlTimer);
    form_.reset();
    if (layer_) px::DestroyWindow(layer_);
    px::Application().ProcessMessages();
    px::SetViewBackend(nullptr);
  }

  px::win32::WindowViewBackend backend_;
  std::unique_ptr<px::TForm> form_;
  px::HWND layer_ = nullptr;
  ::HWND button_ = nullptr;
  int clicks_ = 0;
};

struct WaitCase {
  const char* name;
  // -1: without bound. A bound is longer than the watchdog's guard, so that
  // a wait that nothing ended shows as the watchdog's message.
  int boundMs;
};

class WindowLoopWaits : public WindowLoop, public ::testing::WithParamInterface<WaitCase> {};

// While a control's own 10 ms timer runs, a wait lasts until the layer's
// timer of 300 ms fires: about 30 control ticks, none of which may end it.
TEST_P(WindowLoopWaits, AControlsOwnTimerEndsNoWait) {
  ASSERT_NE(::SetTimer(button_, kControlTimer, 10, nullptr), 0u);
  ASSERT_NE(px::SetTimer(layer_, kEndTimer, 300), 0u);
  int waits = 0;
  {
    Watchdog watchdog(layer_);
    while (endTimerTicks == 0 && watchdogMessages == 0) {
      px::Application().WaitForWork(GetParam().boundMs);
      ++waits;
    }
  }
  px::KillTimer(layer_, kEndTimer);
  EXPECT_EQ(watchdogMessages, 0) << "the layer's timer did not end the wait before the hang guard";
  EXPECT_EQ(endTimerTicks, 1);
  // One wait; a second one is allowed for a stray system message that
  // reaches the layer.
  EXPECT_LE(waits, 2) << "waits ended by the control's timer";
}

// A click on the form's button reaches the form, which is work: the wait
// ends at once, with the click seen.
TEST_P(WindowLoopWaits, AClickOnTheButtonEndsTheWait) {
  ASSERT_TRUE(::PostMessageW(button_, BM_CLICK, 0, 0));
  {
    Watchdog watchdog(layer_);
    px::Application().WaitForWork(GetParam().boundMs);
  }
  EXPECT_EQ(clicks_, 1);
  EXPECT_EQ(watchdogMessages, 0) << "the click did not end the wait";
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowLoopWaits,
                         ::testing::Values(WaitCase{"bounded wait", 2 * testsupport::kHangGuardMs},
                                           WaitCase{"wait without bound", -1}),
                         testsupport::CaseName());

}  // namespace
