/*
 * Holds the properties of a form and its controls and passes each change that actually alters a
 * value to the form's view, through TControl::Changed or TForm::Changed and then the TFormView
 * methods. A control joins its form's list and the view in its constructor, and leaves both in its
 * destructor. A form owns a hidden message window whose procedure finds the form and calls the
 * virtual WndProc, catching exceptions that escape it. The first form built while none is main
 * becomes the main form, whose Close ends the application instead of hiding it.
 */
#include "framework/forms.h"

#include <algorithm>

#include "platform/application.h"
#include "framework/forms_view.h"
#include "platform/window.h"

namespace px {

namespace {

// Set by the TForm constructor only after the view exists, and cleared by that form's destructor,
// so a form whose construction failed never becomes the main one.
TForm* mainForm = nullptr;

// Stores a property's new value; false when it holds that value already, so
// that an unchanged property reaches no view.
template <class T>
bool Store(T& field, const T& value) {
  // Relies on operator== of the field type. For example, a second SetCaption("Ready") returns here
  // and the view hears nothing.
  if (field == value) return false;
  field = value;
  return true;
}

// When this throws, the TComponent base has already joined the owner's list. Its destructor runs
// as the constructor unwinds and takes the control out again.
TForm* FormOwner(TComponent* owner) {
  auto* form = dynamic_cast<TForm*>(owner);
  if (!form) throw Exception("A control needs a form as its owner");
  return form;
}

}  // namespace

// Controls.

TControl::TControl(TComponent* owner, TKind kind) : TComponent(owner), form_(FormOwner(owner)), kind_(kind) {
  // At this point only the TControl part exists: kind, zero bounds, visible and enabled. A derived
  // class's caption and range are not set yet.
  form_->ControlAdded(this);
}

TControl::~TControl() {
  // Marked first so that the view, told below while the control is still in the form's list, can
  // see IsDestroying.
  Destroying();
  form_->ControlRemoved(this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  // All four are compared together, so SetLeft(10) on a control already at left 10 reaches no
  // view, and a real move gives one Bounds change rather than four.
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Changed(TChange::Bounds);
}

void TControl::SetVisible(bool value) {
  if (Store(visible_, value)) Changed(TChange::Visible);
}

void TControl::SetEnabled(bool value) {
  if (Store(enabled_, value)) Changed(TChange::Enabled);
}

// Every control change goes through the form, which forwards it only while the form has a view.
void TControl::Changed(TChange what) { form_->ControlChanged(*this, what); }

void TLabel::SetCaption(const std::string& value) {
  if (Store(caption_, value)) Changed(TChange::Caption);
}

void TLabel::SetAlignment(TAlignment value) {
  // Alignment has no TChange of its own. It is reported as a Caption change, so the view handles
  // it as a text change.
  if (Store(alignment_, value)) Changed(TChange::Caption);
}

void TButton::SetCaption(const std::string& value) {
  if (Store(caption_, value)) Changed(TChange::Caption);
}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

// Every write reaches the view, also one that repeats the text: each is a
// status report of its own.
void TStatusBar::SetSimpleText(const std::string& value) {
  simpleText_ = value;
  Changed(TChange::Caption);
}

void TProgressBar::SetMin(int value) {
  if (Store(min_, value)) Changed(TChange::Range);
}

void TProgressBar::SetMax(int value) {
  if (Store(max_, value)) Changed(TChange::Range);
}

// The position is not limited to Min..Max here; Fraction does the limiting.
void TProgressBar::SetPosition(int value) {
  if (Store(position_, value)) Changed(TChange::Position);
}

// For example, min 0, max 200 and position 50 give 0.25; position 250 gives 1.25, clamped to 1.
// The early return covers max == min and so avoids dividing by zero. The subtraction is done in
// double, so extreme int bounds cannot overflow.
double TProgressBar::Fraction() const {
  if (max_ <= min_) return 0.0;
  double share = (static_cast<double>(position_) - min_) / (static_cast<double>(max_) - min_);
  return std::clamp(share, 0.0, 1.0);
}

HWND CreateComponentWindow(const WindowClass& windowClass, void* owner, const std::string& what) {
  // The error output tells a class that could not be registered apart from a window that could not
  // be created, so each gets its own message.
  MessageWindowError error = MessageWindowError::None;
  HWND window = CreateMessageWindow(windowClass, owner, &error);
  if (error == MessageWindowError::ClassNotRegistered) throw Exception("Cannot register the " + what + " window class");
  if (!window) throw Exception("Cannot create the " + what + "'s window");
  return window;
}

// Forms.

TForm::TForm(TComponent* owner) : TComponent(owner) {
  // One class for all forms, built on first use. The extra window word holds the form pointer that
  // WindowProc reads back.
  static const WindowClass formWindowClass{"TFormWindowClass", &TForm::WindowProc, sizeof(LONG_PTR)};
  handle_ = CreateComponentWindow(formWindowClass, this, "form");
  // A throwing constructor never runs the destructor, so the window made above must be destroyed
  // here before the exception goes on.
  try {
    view_ = ViewBackend().CreateView(*this);
  } catch (...) {
    DestroyMessageWindow(handle_);
    throw;
  }
  if (!mainForm) mainForm = this;
}

TForm::~TForm() {
  Destroying();
  // The controls go while the form and its view still exist; they remove
  // themselves from the list.
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
  view_.reset();
  if (mainForm == this) mainForm = nullptr;
  DestroyMessageWindow(handle_);
}

void TForm::SetCaption(const std::string& value) {
  if (Store(caption_, value)) Changed(TChange::Caption);
}

void TForm::SetClientWidth(int value) {
  if (Store(clientWidth_, value)) Changed(TChange::Bounds);
}

void TForm::SetClientHeight(int value) {
  if (Store(clientHeight_, value)) Changed(TChange::Bounds);
}

void TForm::SetVisible(bool value) {
  if (!Store(visible_, value)) return;
  // Hiding also clears the active state, without calling OnDeactivate.
  if (!visible_) active_ = false;
  // The view is updated before OnShow or OnHide runs, so a handler sees the form already shown or
  // hidden.
  Changed(TChange::Visible);
  if (visible_ && OnShow) OnShow(this);
  if (!visible_ && OnHide) OnHide(this);
}

void TForm::Close() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) return;
  // Without an OnClose handler the action is caHide.
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) OnClose(this, action);
  if (action == TCloseAction::caNone) return;
  // The main form is checked first, so any action other than caNone ends the application, even
  // caMinimize. For other forms, every action except caNone and caMinimize hides the form.
  if (IsMainForm()) {
    // The main window stays on screen until the application has ended.
    Application().Terminate();
  } else if (action == TCloseAction::caMinimize) {
    Application().Minimize();
  } else {
    Hide();
  }
}

bool TForm::IsMainForm() const { return mainForm == this; }

TButton* TForm::CancelButton() const {
  // Searches in creation order, so with two matching buttons the earlier one wins. A hidden or
  // disabled Cancel button is passed over.
  for (TControl* control : controls_) {
    if (control->Kind() != TControl::TKind::Button) continue;
    auto* button = static_cast<TButton*>(control);
    if (button->Cancel && button->Visible() && button->Enabled()) return button;
  }
  return nullptr;
}

void TForm::CloseBoxClicked() {
  if (TButton* cancel = CancelButton()) {
    // The button's OnClick alone decides what happens; Close is not called on this path.
    cancel->Click();
  } else {
    Close();
  }
}

void TForm::Activate() {
  // Calling it again while already active does nothing, so OnActivate fires once per activation.
  // Deactivate works the same way.
  if (active_) return;
  active_ = true;
  if (OnActivate) OnActivate(this);
}

void TForm::Deactivate() {
  if (!active_) return;
  active_ = false;
  if (OnDeactivate) OnDeactivate(this);
}

void TForm::AfterLoad(bool visible) {
  // OnCreate runs before Show, so its handler can still set properties before OnShow and before
  // the form appears.
  if (OnCreate) OnCreate(this);
  if (visible) Show();
}

void TForm::WndProc(TMessage& message) {
  message.Result = DefWindowProc(handle_, message.Msg, message.WParam, message.LParam);
}

LRESULT TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* form = MessageWindowOwner<TForm>(window);
  // Messages that reach the window while no form is stored in it get default handling.
  if (!form) return DefWindowProc(window, message, wParam, lParam);
  // Result starts at 0 and stays at what WndProc set before it threw, if it threw.
  TMessage m{message, wParam, lParam, 0};
  try {
    form->WndProc(m);
  } catch (const std::exception& error) {
    // An exception that escapes a handler is reported, and the program goes
    // on. Without a user a window left on screen would wait for ever for
    // someone to close it, so it is closed as the user would.
    Application().HandleException(form, error);
    // Only a visible form whose view has no user present is closed, through the same Close path
    // with its OnCloseQuery and OnClose.
    if (form->view_ && !form->view_->UserPresent() && form->Visible()) form->Close();
  }
  return m.Result;
}

void TForm::ControlAdded(TControl* control) {
  controls_.push_back(control);
  if (view_) view_->ControlAdded(*control);
}

void TForm::ControlRemoved(TControl* control) {
  // The view hears of the removal while the control is still in controls_. A control listed twice
  // would lose every entry here.
  if (view_) view_->ControlRemoved(*control);
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void TForm::ControlChanged(TControl& control, TChange what) {
  if (view_) view_->ControlChanged(control, what);
}

void TForm::Changed(TChange what) {
  if (view_) view_->FormChanged(what);
}

}  // namespace px
