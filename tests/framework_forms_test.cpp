// The forms layer in-process: loading a form from its description (controls,
// properties, handlers and fields by name, and the faults of a description),
// the window timer, closing, and the standard-error view's output.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/application.h"
#include "framework/forms.h"
#include "framework/forms_loader.h"
#include "framework/forms_view.h"
#include "platform/test_seams.h"
#include "platform/window.h"
#include "tests/support/fixtures/message_pump.h"

namespace {

// A view that records what reaches it.
class RecordingBackend final : public px::TViewBackend {
 public:
  class View final : public px::TFormView {
   public:
    // Keeps references to the backend and the form, so both must outlive this view; each
    // notification becomes one line in the backend's shared log.
    View(RecordingBackend& backend, px::TForm& form) : backend_(backend), form_(form) {}
    void ControlAdded(px::TControl& control) override {
      // The kind is logged as its integer value.
      backend_.log.push_back("added " + std::to_string(static_cast<int>(control.Kind())));
    }
    void ControlRemoved(px::TControl& control) override { backend_.log.push_back("removed " + control.Name); }
    void ControlChanged(px::TControl& control, px::TChange what) override {
      backend_.log.push_back(control.Name + " " + std::to_string(static_cast<int>(what)));
    }
    void FormChanged(px::TChange what) override {
      backend_.log.push_back("form " + std::to_string(static_cast<int>(what)));
      // In this backend a Visible change that leaves the form visible calls Activate, which gives
      // the "activate" event the loading test expects right after "create".
      if (what == px::TChange::Visible && form_.Visible()) form_.Activate();
    }

   private:
    RecordingBackend& backend_;
    px::TForm& form_;
  };

  // Each form gets its own View, but every View writes into this one backend's log.
  std::unique_ptr<px::TFormView> CreateView(px::TForm& form) override { return std::make_unique<View>(*this, form); }
  // Messages are logged as "message caption: text" instead of being shown.
  void PresentMessage(const std::string& caption, const std::string& text) override {
    log.push_back("message " + caption + ": " + text);
  }

  // One entry per notification, in the order they arrived, so a test can compare the whole
  // sequence.
  std::vector<std::string> log;
};

// A form whose handlers append to `events`; the loader finds the handlers and fields by name
// through Methods and Fields.
class TTestForm final : public px::TForm {
 public:
  using px::TForm::TForm;

  // Records whether the form was already visible when OnCreate ran; the loading test expects "no"
  // even though the description sets Visible = True.
  void FormCreate(px::TObject*) { events.push_back(std::string("create, visible ") + (Visible() ? "yes" : "no")); }
  void FormActivate(px::TObject*) { events.push_back("activate"); }
  // The sender is cast to a component to log its name, e.g. "click Button1".
  void ButtonClick(px::TObject* sender) { events.push_back("click " + static_cast<px::TComponent*>(sender)->Name); }
  // The close is allowed or refused by `allowClose`, so a test sets that field before calling
  // Close.
  void CloseQuery(px::TObject*, bool& canClose) { canClose = allowClose; }

  // These names are what "OnX = Name" in a description refers to. The template argument gives each
  // entry its event type, so the loader can reject a handler of the wrong type, as in the "does
  // not fit the event" fault.
  px::TMethodTable Methods() {
    return {px::MethodEntry<px::TNotifyEvent>("FormCreate", this, &TTestForm::FormCreate),
            px::MethodEntry<px::TNotifyEvent>("FormActivate", this, &TTestForm::FormActivate),
            px::MethodEntry<px::TNotifyEvent>("ButtonClick", this, &TTestForm::ButtonClick),
            px::MethodEntry<px::TCloseQueryEvent>("CloseQuery", this, &TTestForm::CloseQuery)};
  }
  // The loader sets these pointers to the components of the same name; a missing component or one
  // of the wrong class is a load fault.
  px::TFieldTable Fields() { return {px::FieldEntry("Button1", &Button1), px::FieldEntry("Label1", &Label1)}; }
  // "TTestForm" is the class the description's outer object must name; any other class is a load
  // fault.
  void Load(const std::string& description) { px::LoadForm(*this, "TTestForm", description, Methods(), Fields()); }

  // Null until Load finds the matching component.
  px::TButton* Button1 = nullptr;
  px::TLabel* Label1 = nullptr;
  std::vector<std::string> events;
  // Defaults to true, so a form closes unless a test refuses.
  bool allowClose = true;
};

// Objects nest as "object Name: Class" ... "end" blocks, and a string doubles '' for a quote and
// uses #13 for a character code. Label1, Button1 and Bar are controls. Tick is a component but not
// a control, so the form ends with 3 controls and 4 components.
const char* const kDescription = R"(
// A form for the tests.
object TestForm: TTestForm
  Caption = 'It''s a test'#13'second line'
  ClientWidth = 200
  ClientHeight = 100
  BorderStyle = bsSingle
  BorderIcons = [biSystemMenu]
  Position = poDesktopCenter
  Font.Name = 'MS Sans Serif'
  Font.Height = -11
  Visible = True
  OnCreate = FormCreate
  OnActivate = FormActivate
  OnCloseQuery = CloseQuery
  object Label1: TLabel
    Left = 10
    Top = 20
    Width = 30
    Height = 13
    Alignment = taCenter
    Anchors = []
    Caption = 'Label'
  end
  object Button1: TButton
    Left = 40
    Top = 50
    Width = 75
    Height = 25
    Caption = 'Go'
    TabOrder = 1
    OnClick = ButtonClick
  end
  object Bar: TProgressBar
    Left = 0
    Top = 80
    Width = 200
    Height = 16
    Anchors = [akLeft, akTop, akRight]
    Max = 50
  end
  object Tick: TTimer
    Enabled = False
    Interval = 25
  end
end
)";

class FrameworkForms : public ::testing::Test {
 protected:
  // Installed before any form is made, so every form's view comes from the recording backend.
  void SetUp() override { px::SetViewBackend(&backend_); }
  void TearDown() override {
    // Cleared because backend_ is destroyed with the fixture, and a later form must not reach it.
    px::SetViewBackend(nullptr);
    // A case that stopped early must not leave a hook to its dead locals.
    px::Application().OnException = nullptr;
  }

  RecordingBackend backend_;
};

TEST_F(FrameworkForms, LoadsControlsPropertiesHandlersAndFields) {
  auto form = std::make_unique<TTestForm>(nullptr);
  form->Load(kDescription);

  EXPECT_EQ(form->Name, "TestForm");
  // The doubled quote becomes one quote and #13 becomes '\r'.
  EXPECT_EQ(form->Caption(), "It's a test\rsecond line");
  EXPECT_EQ(form->ClientWidth(), 200);
  EXPECT_EQ(form->ClientHeight(), 100);
  EXPECT_EQ(form->BorderStyle, px::TFormBorderStyle::bsSingle);
  // Only the set elements listed in brackets are on, so Minimize stays off.
  EXPECT_TRUE(form->BorderIcons.SystemMenu);
  EXPECT_FALSE(form->BorderIcons.Minimize);
  EXPECT_EQ(form->Position, px::TPosition::poDesktopCenter);
  // OnCreate runs before the form is shown; showing it activates it.
  EXPECT_EQ(form->events, (std::vector<std::string>{"create, visible no", "activate"}));
  // The form stays visible because Visible = True is applied after OnCreate.
  EXPECT_TRUE(form->Visible());

  ASSERT_NE(form->Label1, nullptr);
  ASSERT_NE(form->Button1, nullptr);
  EXPECT_EQ(form->Label1->Caption(), "Label");
  EXPECT_EQ(form->Label1->Alignment(), px::TAlignment::taCenter);
  // "Anchors = []" clears every anchor, Left included.
  EXPECT_FALSE(form->Label1->Anchors.Left);
  EXPECT_EQ((std::vector<int>{form->Button1->Left(), form->Button1->Top(), form->Button1->Width(), form->Button1->Height()}),
            (std::vector<int>{40, 50, 75, 25}));
  EXPECT_EQ(form->Button1->TabOrder, 1);
  // Controls keep description order (Label1, Button1, Bar), so index 2 is the bar; the static_cast
  // depends on that order.
  ASSERT_EQ(form->Controls().size(), 3u);
  auto* bar = static_cast<px::TProgressBar*>(form->Controls()[2]);
  EXPECT_EQ(bar->Max(), 50);
  EXPECT_TRUE(bar->Anchors.Right);
  ASSERT_EQ(form->ComponentCount(), 4);
  // The timer is the fourth component. dynamic_cast checks its class, since it is not in Controls.
  auto* timer = dynamic_cast<px::TTimer*>(form->Components(3));
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->Enabled());
  EXPECT_EQ(timer->Interval(), 25u);

  // Click runs the handler named by OnClick, which logs the sender's name.
  form->Button1->Click();
  EXPECT_EQ(form->events.back(), "click Button1");
}

// Each fault names its line and loses nothing: the form is destroyed cleanly.
TEST_F(FrameworkForms, FaultsOfADescription) {
  // Supplies Button1 and Label1 so the field checks pass, leaving the fault under test as the only
  // one.
  const std::string button = "object Button1: TButton\nend\nobject Label1: TLabel\nend\n";
  auto Repeated = [](const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
  };
  const std::vector<std::pair<std::string, std::string>> cases{
      {"object F: TTestForm\n  Caption = 'x'\n", "line 3: \"end\" of F missing"},
      {"object F: TOther\nend\n", "line 1: the description is of class TOther, not TTestForm"},
      {"object F: TTestForm\n" + button + "object X: TNoSuch\nend\nend\n", "line 6: unknown class TNoSuch"},
      {"object F: TTestForm\n  Colour = clRed\n" + button + "end\n", "line 2: F: TForm has no property Colour"},
      {"object F: TTestForm\n  OnCreate = Missing\n" + button + "end\n", "line 2: the form has no handler Missing"},
      {"object F: TTestForm\n  OnCloseQuery = FormCreate\n" + button + "end\n",
       "line 2: handler FormCreate does not fit the event"},
      {"object F: TTestForm\n  ClientWidth = 'wide'\n" + button + "end\n",
       "line 2: value of the wrong kind, expected a number"},
      {"object F: TTestForm\n  ClientWidth = 99999999999\n" + button + "end\n", "line 2: value of the wrong kind, expected a number in range"},
      {"object F: TTestForm\n  Visible = Yes\n" + button + "end\n", "line 2: value of the wrong kind, expected True or False"},
      {"object F: TTestForm\n  BorderIcons = [biClose]\n" + button + "end\n", "line 2: unknown set element biClose"},
      {"object F: TTestForm\n  BorderStyle = bsRound\n" + button + "end\n", "line 2: value of the wrong kind, expected one of the names"},
      {"object F: TTestForm\n  Caption = 'open\n" + button + "end\n", "line 2: text not closed by a quote"},
      {"object F: TTestForm\n  Caption 'x'\n" + button + "end\n", "line 2: \"=\" expected"},
      {"object F: TTestForm\n" + button + "object Button1: TButton\nend\nend\n", "line 6: a second component named Button1"},
      {"object F: TTestForm\nobject Label1: TLabel\nend\nend\n", "line 1: F has no component Button1 for its field"},
      {"object F: TTestForm\nobject Button1: TLabel\nend\nobject Label1: TLabel\nend\nend\n",
       "line 1: component Button1 is of the wrong class for its field"},
      {"object F: TTestForm\n" + button + "end\nend\n", "line 7: text after the last \"end\""},
      // Read one call per level: nesting this deep once overflowed the stack.
      {"object F: TTestForm\n" + Repeated("object P: TPanel\n", 100000) + Repeated("end\n", 100001),
       "line 65: objects nested more than 64 deep"},
  };
  for (const auto& [description, message] : cases) {
    SCOPED_TRACE(description);
    // A fresh form for each case, destroyed at the end of the iteration after its failed load.
    TTestForm form(nullptr);
    try {
      form.Load(description);
      // Reached only if Load did not throw.
      ADD_FAILURE() << "loaded";
    } catch (const px::EFormError& error) {
      // Only the start of the message is compared, so the loader may add more text after it.
      EXPECT_EQ(std::string(error.what()).substr(0, message.size()), message);
    }
    // A failed load runs no handler, not even OnCreate where the description names one.
    EXPECT_TRUE(form.events.empty());
  }
}

TEST_F(FrameworkForms, TimerTicksWhileEnabledWithAHandler) {
  px::TTimer timer(nullptr);
  int ticks = 0;
  timer.SetInterval(5);
  // A new timer is enabled by default, but it runs only with a handler and an interval above zero,
  // as the end of this test shows.
  EXPECT_TRUE(timer.Enabled());
  EXPECT_FALSE(timer.Running());  // no handler yet
  timer.SetOnTimer([&](px::TObject* sender) {
    EXPECT_EQ(sender, &timer);
    ++ticks;
  });
  EXPECT_TRUE(timer.Running());
  // The assertion stops the test if the pump gives up before three ticks.
  ASSERT_TRUE(testsupport::PumpUntil([&] { return ticks >= 3; }));
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Running());
  // Number of ticks when the timer was disabled; waiting five periods must not raise it.
  int stopped = ticks;
  ASSERT_TRUE(testsupport::PumpTimerPeriods(5));  // a tick would have come meanwhile
  EXPECT_EQ(ticks, stopped);
  timer.SetEnabled(true);
  // An interval of zero stops the timer even while it is enabled with a handler.
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Running());
}

// An exception of a tick goes to the application's report, and the timer
// goes on.
TEST_F(FrameworkForms, TimerHandlerExceptionsAreReported) {
  std::vector<px::TObject*> reported;
  // The hook captures `reported` by reference; the fixture's TearDown clears it so it cannot
  // outlive this local.
  px::Application().OnException = [&](px::TObject* sender, const std::exception& error) {
    reported.push_back(sender);
    EXPECT_STREQ(error.what(), "tick failed");
  };
  auto timer = std::make_unique<px::TTimer>(nullptr);
  timer->SetInterval(5);
  // Every tick throws, so reaching a second report shows the timer kept running after the first
  // failure.
  timer->SetOnTimer([](px::TObject*) { throw px::Exception("tick failed"); });
  ASSERT_TRUE(testsupport::PumpUntil([&] { return reported.size() >= 2; }));
  // The timer is passed to the report as the sender.
  EXPECT_EQ(reported[0], timer.get());
  // A destroyed timer ticks no more.
  timer.reset();
  std::size_t count = reported.size();
  ASSERT_TRUE(testsupport::PumpTimerPeriods(5));  // a tick would have come meanwhile
  EXPECT_EQ(reported.size(), count);
}

// A refused system timer raises the form timer's own text; the rule on
// the core it shares with TThreadTimer (whose text is "No Timer") is
// tested there, setter by setter.
TEST_F(FrameworkForms, RefusedTimerRaisesItsOwnText) {
  px::TTimer timer(nullptr);
  // Disabled first, so setting the handler does not start it, and the refusal meets
  // SetEnabled(true).
  timer.SetEnabled(false);
  timer.SetOnTimer([](px::TObject*) {});
  px::RefuseTimersForTesting(true);
  std::string raised;
  try {
    timer.SetEnabled(true);
  } catch (const px::Exception& e) {
    raised = e.Message();
  }
  // Refusal is turned off again so that timers made later are not refused.
  px::RefuseTimersForTesting(false);
  EXPECT_EQ(raised, "Not enough timers available");
  // The Enabled setting is kept though the system timer was refused; Running shows that it is not
  // in effect.
  EXPECT_TRUE(timer.Enabled());
  EXPECT_FALSE(timer.Running());
}

TEST_F(FrameworkForms, ClosingAFormThatIsNotTheMainForm) {
  TTestForm main(nullptr);
  TTestForm other(nullptr);
  // `main` is the first form made, so it is the main form; closing `other`, which is not the main
  // form, hides it and leaves it inactive.
  EXPECT_TRUE(main.IsMainForm());
  EXPECT_FALSE(other.IsMainForm());
  // Bound by hand because this form is not loaded from a description.
  other.OnCloseQuery = px::Bind(&other, &TTestForm::CloseQuery);
  other.Show();
  other.allowClose = false;
  // Refused through allowClose, so the form stays visible.
  other.Close();
  EXPECT_TRUE(other.Visible());
  other.allowClose = true;
  other.Close();
  EXPECT_FALSE(other.Visible());
  EXPECT_FALSE(other.Active());
}

// The close box (and Alt+F4) of a form with a Cancel button presses the
// button, as in a dialog; a form without one, or whose Cancel button cannot
// be pressed, closes. The button is read from the description.
TEST_F(FrameworkForms, TheCloseBoxPressesTheCancelButton) {
  struct Case {
    const char* name;
    // Inserted into Button1's block; empty means no Cancel setting.
    const char* buttonSettings;  // added to Button1's description
    // Whether Button1 is disabled after loading.
    bool disable;
    // Whether the close box is expected to press Button1 rather than close the form.
    bool pressed;
  };
  const std::vector<Case> cases{
      {"Cancel button", "    Cancel = True\n", false, true},
      {"no Cancel button", "", false, false},
      {"Cancel button disabled", "    Cancel = True\n", true, false},
  };
  // Made first so that the loaded forms are not the main form.
  TTestForm main(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string description = kDescription;
    // Inserting before the TabOrder line puts the setting inside Button1's object.
    description.insert(description.find("    TabOrder = 1"), c.buttonSettings);
    TTestForm form(nullptr);
    form.Load(description);
    if (c.disable) form.Button1->SetEnabled(false);
    ASSERT_TRUE(form.Visible());
    // A disabled Cancel button is not reported, so CancelButton gives null in that case.
    EXPECT_EQ(form.CancelButton(), c.pressed ? form.Button1 : nullptr);
    // Cleared so that only what the close box causes is compared.
    form.events.clear();
    form.CloseBoxClicked();
    EXPECT_EQ(form.events, c.pressed ? std::vector<std::string>{"click Button1"} : std::vector<std::string>{});
    // Pressed, the button decides what follows; otherwise the form closes.
    EXPECT_EQ(form.Visible(), c.pressed);
  }
}

// Messages posted to a form reach its window procedure; one that raises is
// reported and the loop goes on.
TEST_F(FrameworkForms, PostedMessagesReachTheForm) {
  // Records every message that reaches the window procedure and throws on WM_USER + 2.
  class TPostForm final : public px::TForm {
   public:
    using px::TForm::TForm;
    std::vector<px::UINT> received;

   protected:
    void WndProc(px::TMessage& message) override {
      received.push_back(message.Msg);
      // Throws on the middle message; the third still arriving shows the loop went on.
      if (message.Msg == px::WM_USER + 2) throw px::Exception("handler failed");
    }
  };
  std::vector<std::string> reports;
  px::Application().OnException = [&](px::TObject*, const std::exception& error) { reports.push_back(error.what()); };
  TPostForm form(nullptr);
  // Posted, not sent, so nothing arrives until the pump runs.
  px::PostMessage(form.Handle(), px::WM_USER + 1, 0, 0);
  px::PostMessage(form.Handle(), px::WM_USER + 2, 0, 0);
  px::PostMessage(form.Handle(), px::WM_USER + 3, 0, 0);
  ASSERT_TRUE(testsupport::PumpUntil([&] { return form.received.size() == 3; }));
  EXPECT_EQ(form.received, (std::vector<px::UINT>{px::WM_USER + 1, px::WM_USER + 2, px::WM_USER + 3}));
  EXPECT_EQ(reports, std::vector<std::string>{"handler failed"});
}

}  // namespace

// The view on standard error of the Linux program (framework/posix/); the
// Windows program's has its test in tests/win32/programs/stderr_view_test.cpp.
#if !defined(_WIN32)
#include <cstdlib>

#include "framework/posix/stderr_view.h"

namespace {

// The view on standard error writes what a window would show.
class StandardErrorView : public ::testing::Test {
 protected:
  // Captures what the view writes in memory. open_memstream updates `data` and `size` only on
  // flush, so Text flushes first. The destructor closes before freeing because the buffer belongs
  // to the stream until then.
  struct Output {
    char* data = nullptr;
    std::size_t size = 0;
    // Initialized after `data` and `size`, which are declared above it and whose addresses it
    // takes.
    std::FILE* file = open_memstream(&data, &size);
    ~Output() {
      std::fclose(file);
      std::free(data);
    }
    std::string Text() {
      std::fflush(file);
      return std::string(data, size);
    }
  };

  // A shown form with a status bar and a progress bar, in a view that
  // writes to `out`.
  void Open(bool terminal) {
    // `terminal` selects in-place progress lines.
    backend_ = std::make_unique<px::posix::StandardErrorViewBackend>(out_.file, terminal, false);
    px::SetViewBackend(backend_.get());
    form_ = std::make_unique<px::TForm>(nullptr);
    // Owned by the form and destroyed with it, so the raw pointers must not be used after form_ is
    // reset.
    status_ = new px::TStatusBar(form_.get());
    progress_ = new px::TProgressBar(form_.get());
  }
  void TearDown() override {
    // The form goes first, while the backend its view came from still exists.
    form_.reset();
    backend_.reset();
    px::SetViewBackend(nullptr);
  }
  void Progress(int position) {
    // The status text and then the position; on a terminal each pair becomes one rewritten line.
    status_->SetSimpleText(std::to_string(position) + " of 300 loaded");
    progress_->SetPosition(position);
  }

  // Declared before backend_, so its stream outlives the backend that writes to it.
  Output out_;
  std::unique_ptr<px::posix::StandardErrorViewBackend> backend_;
  std::unique_ptr<px::TForm> form_;
  px::TStatusBar* status_ = nullptr;
  px::TProgressBar* progress_ = nullptr;
};

TEST_F(StandardErrorView, ShowsTheStatusTextsOfAVisibleBarOneALine) {
  Open(false);
  status_->Hide();
  status_->SetSimpleText("written while hidden");
  status_->SetSimpleText("last while hidden");
  form_->Show();
  // Nothing is written while the bar is hidden, and showing the form writes nothing.
  EXPECT_EQ(out_.Text(), "");
  // Showing the bar writes its current text, "last while hidden", once.
  status_->Show();
  status_->SetSimpleText("Connected");
  Progress(100);
  Progress(300);
  status_->SetSimpleText("Data Transfer Complete");
  // Written again although unchanged: the expected output has the line twice.
  status_->SetSimpleText("Data Transfer Complete");
  // Each '\r' in the message becomes a newline, so "\r\r" gives an empty line.
  px::Application().MessageBox("Failed:\r\rsee the page");
  form_->Hide();
  // Nothing is written once the form is hidden.
  status_->SetSimpleText("after the window went");
  EXPECT_EQ(out_.Text(),
            "last while hidden\nConnected\n100 of 300 loaded\n300 of 300 loaded\nData Transfer Complete\n"
            "Data Transfer Complete\nFailed:\n\nsee the page\n");
}

// On a terminal the progress reports update one line in place.
TEST_F(StandardErrorView, ProgressUpdatesOneLineOnATerminal) {
  Open(true);
  form_->Show();
  // Each progress line starts with '\r' and ends with "\x1b[K", the terminal's
  // erase-to-end-of-line sequence. A newline ends the previous text first, and another ends the
  // last progress line before the next text.
  status_->SetSimpleText("Beginning Data Transfer");
  Progress(100);
  Progress(200);
  Progress(300);
  status_->SetSimpleText("Data Transfer Complete");
  // A text that no position follows is written once the loop is idle.
  px::Application().ProcessMessages();
  EXPECT_EQ(out_.Text(),
            "Beginning Data Transfer\n\r100 of 300 loaded\x1b[K\r200 of 300 loaded\x1b[K\r300 of 300 loaded\x1b[K\n"
            "Data Transfer Complete\n");
  // Only the output after this point is checked below.
  std::size_t before = out_.Text().size();
  Progress(50);
  // The message box first ends the pending progress line with a newline.
  px::Application().MessageBox("Stopped");
  EXPECT_EQ(out_.Text().substr(before), "\r50 of 300 loaded\x1b[K\nStopped\n");
}

}  // namespace

#endif  // !_WIN32
