// The Windows loop beside the native window: what the form's window and its
// controls do by themselves (painting, the system's timers of a control,
// such as the 10 ms one with which Wine's buttons track a resting pointer)
// ends no wait of the layer, while a click on a button, which reaches the
// form, ends one at once. Otherwise a component that waits for data would
// wake a hundred times a second while the pointer rests on Cancel.
//
// The window as a dialog: its Cancel button has the focus, the IDCANCEL
// identity and the default style; Space, Return and Escape sent to the
// focused control, and the close box's WM_CLOSE, each press it once through
// the loop's dialog manager; the controls are in the system's message font;
// their own texts, which screen readers read through the system's
// accessibility objects (oleacc), are the caption, the label and the status
// text (the objects' names are checked on Windows; Wine makes none).
#include "platform/win32/internal.h"

#include <oleacc.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/forms.h"
#include "framework/forms_view.h"
#include "framework/win32/window_view.h"
#include "tests/support/fixtures/message_pump.h"
#include "tests/support/fixtures/named_cases.h"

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

std::wstring TextOf(::HWND window) {
  wchar_t text[256] = {};
  ::GetWindowTextW(window, text, 256);
  return text;
}

// The name a screen reader gets for a control: its accessibility object's
// name, or "(no object)".
std::wstring AccessibleName(::HWND window) {
  IAccessible* object = nullptr;
  if (FAILED(::CreateStdAccessibleObject(window, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&object))) ||
      !object) {
    return L"(no object)";
  }
  VARIANT self;
  ::VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::wstring found = SUCCEEDED(object->get_accName(self, &name)) && name ? name : L"(no name)";
  if (name) ::SysFreeString(name);
  object->Release();
  return found;
}

class DialogWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    px::SetViewBackend(&backend_);
    form_ = std::make_unique<px::TForm>(nullptr);
    form_->SetCaption("Dialog window test");
    form_->SetClientWidth(256);
    form_->SetClientHeight(159);
    auto* label = new px::TLabel(form_.get());
    label->SetBounds(64, 32, 122, 13);
    label->SetCaption("Downloading Paginex...");
    status_ = new px::TStatusBar(form_.get());
    status_->SetBounds(0, 136, 256, 23);
    auto* button = new px::TButton(form_.get());
    button->SetBounds(92, 69, 75, 25);
    button->SetCaption("Cancel");
    button->Cancel = true;
    button->TabOrder = 1;
    button->OnClick = [this](px::TObject*) { ++clicks_; };
    form_->Show();
    window_ = ::FindWindowW(L"ftpPXFormWindowClass", L"Dialog window test");
    ASSERT_NE(window_, nullptr);
    button_ = ::FindWindowExW(window_, nullptr, L"Button", nullptr);
    label_ = ::FindWindowExW(window_, nullptr, L"Static", nullptr);
    statusBar_ = ::FindWindowExW(window_, nullptr, STATUSCLASSNAMEW, nullptr);
    ASSERT_TRUE(button_ && label_ && statusBar_);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return ::GetFocus() == button_; }));
  }
  void TearDown() override {
    form_.reset();
    px::Application().ProcessMessages();
    px::SetViewBackend(nullptr);
  }

  px::win32::WindowViewBackend backend_;
  std::unique_ptr<px::TForm> form_;
  px::TStatusBar* status_ = nullptr;
  ::HWND window_ = nullptr;
  ::HWND button_ = nullptr;
  ::HWND label_ = nullptr;
  ::HWND statusBar_ = nullptr;
  int clicks_ = 0;
};

TEST_F(DialogWindow, CancelHasTheFocusAndEachKeyPressesIt) {
  EXPECT_EQ(::GetDlgCtrlID(button_), IDCANCEL);
  EXPECT_EQ(::GetWindowLongW(button_, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_NE(::GetWindowLongW(button_, GWL_STYLE) & WS_TABSTOP, 0);
  struct Key {
    const char* name;
    std::vector<UINT> messages;  // posted to the focused button, or the window for WM_CLOSE
    WPARAM key;
  };
  const std::vector<Key> keys{
      {"Space", {WM_KEYDOWN, WM_CHAR, WM_KEYUP}, VK_SPACE},
      {"Return", {WM_KEYDOWN, WM_CHAR, WM_KEYUP}, VK_RETURN},
      {"Escape", {WM_KEYDOWN, WM_CHAR, WM_KEYUP}, VK_ESCAPE},
      {"close box", {WM_CLOSE}, 0},
  };
  for (const Key& key : keys) {
    SCOPED_TRACE(key.name);
    clicks_ = 0;
    for (UINT message : key.messages) {
      const WPARAM wParam = message == WM_CHAR ? (key.key == VK_SPACE ? L' ' : key.key == VK_RETURN ? L'\r' : 0x1b) : key.key;
      const LPARAM lParam = message == WM_KEYUP ? static_cast<LPARAM>(0xC0000001) : 1;
      ASSERT_TRUE(::PostMessageW(message == WM_CLOSE ? window_ : button_, message, wParam, lParam));
    }
    ASSERT_TRUE(testsupport::PumpPostedMessages());
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(::GetFocus(), button_);
  }
}

// The controls' text is in the system's message font (at the system's DPI
// here), not in the description's raster font.
TEST_F(DialogWindow, ControlsUseTheSystemsMessageFont) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  for (::HWND control : {button_, label_, statusBar_}) {
    LOGFONTW used{};
    ASSERT_NE(::GetObjectW(reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0)), sizeof used, &used), 0);
    EXPECT_EQ(std::wstring(used.lfFaceName), std::wstring(metrics.lfMessageFont.lfFaceName));
    EXPECT_EQ(used.lfHeight, metrics.lfMessageFont.lfHeight);
  }
}

TEST_F(DialogWindow, ScreenReadersGetTheControlsOwnTexts) {
  status_->SetSimpleText("Host resolved (ftp.paginex.example)");
  status_->SetSimpleText("Connected");
  EXPECT_EQ(TextOf(button_), L"Cancel");
  EXPECT_EQ(TextOf(label_), L"Downloading Paginex...");
  EXPECT_EQ(TextOf(statusBar_), L"Connected");
}

// The names that the system's accessibility objects give for them.
TEST_F(DialogWindow, ScreenReadersGetTheNamesFromTheSystemsObjects) {
  // Wine's oleacc makes no object for these controls; Windows' does.
  if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
    GTEST_SKIP() << "Wine differs from Windows: no accessibility object for a control (the texts are checked above)";
  }
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  EXPECT_EQ(AccessibleName(button_), L"Cancel");
  EXPECT_EQ(AccessibleName(label_), L"Downloading Paginex...");
  ::CoUninitialize();
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowLoopWaits,
                         ::testing::Values(WaitCase{"bounded wait", 2 * testsupport::kHangGuardMs},
                                           WaitCase{"wait without bound", -1}),
                         testsupport::CaseName());

// A changed colour scheme (a contrast theme) reaches every control: the
// common controls keep their colours until they get WM_SYSCOLORCHANGE,
// which only top-level windows get from the system. A changed message
// font (WM_SETTINGCHANGE) is set on the controls anew.
WNDPROC originalProcedure = nullptr;
std::map<::HWND, int> colourChanges;
LRESULT CALLBACK CountingProcedure(::HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SYSCOLORCHANGE) ++colourChanges[window];
  return ::CallWindowProcW(originalProcedure, window, message, wParam, lParam);
}

// Last in the program: under ctest, a window made after these changes did
// not get the focus under Wine.
class DialogWindowSettings : public DialogWindow {};

TEST_F(DialogWindowSettings, ColourAndFontChangesReachTheControls) {
  colourChanges.clear();
  originalProcedure = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(statusBar_, GWLP_WNDPROC));
  ::SetWindowLongPtrW(statusBar_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProcedure));
  ::SendMessageW(window_, WM_SYSCOLORCHANGE, 0, 0);
  ::SetWindowLongPtrW(statusBar_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(originalProcedure));
  EXPECT_EQ(colourChanges[statusBar_], 1) << "the status bar got the colour change";

  // The font of before a change: the controls get another one here, as
  // changing the system's own setting in a test would reach every program
  // of the session. After WM_SETTINGCHANGE they have the system's message
  // font again.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  LOGFONTW before = metrics.lfMessageFont;
  before.lfHeight = metrics.lfMessageFont.lfHeight < 0 ? metrics.lfMessageFont.lfHeight - 6
                                                       : metrics.lfMessageFont.lfHeight + 6;
  ::HFONT stale = ::CreateFontIndirectW(&before);
  for (::HWND control : {button_, label_, statusBar_})
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(stale), FALSE);
  ::SendMessageW(window_, WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
  for (::HWND control : {button_, label_, statusBar_}) {
    LOGFONTW used{};
    ASSERT_NE(::GetObjectW(reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0)), sizeof used, &used), 0);
    EXPECT_EQ(used.lfHeight, metrics.lfMessageFont.lfHeight);
    EXPECT_EQ(std::wstring(used.lfFaceName), std::wstring(metrics.lfMessageFont.lfFaceName));
  }
  ::DeleteObject(stale);
}

}  // namespace
