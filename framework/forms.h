// Forms: the program's window and its controls (label, push button, status
// bar, progress bar) and the window timer.
//
// A form and its controls hold their properties; a view shows them (a window
// on a display, or standard error when there is none, see forms_view.h).
// Every property change is passed to the form's view at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/component.h"
#include "framework/window_timer.h"
#include "platform/types.h"
#include "platform/window.h"

namespace px {

class TForm;
class TFormView;

// What changed on a control or a form, for its view.
enum class TChange : std::uint8_t {
  Caption,   // caption, label text or status text
  Bounds,    // position or size
  Visible,   // shown or hidden
  Enabled,
  Range,     // minimum or maximum of a progress bar
  Position,  // position of a progress bar
};

enum class TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
enum class TFormBorderStyle : std::uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TPosition : std::uint8_t { poDesigned, poDefault, poScreenCenter, poDesktopCenter };
enum class TCloseAction : std::uint8_t { caNone, caHide, caFree, caMinimize };

struct TBorderIcons {
  bool SystemMenu = true;
  bool Minimize = true;
  bool Maximize = true;
};

struct TAnchors {
  bool Left = true;
  bool Top = true;
  bool Right = false;
  bool Bottom = false;
};

struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = -11;  // negative: character height in pixels
  std::string Color = "clWindowText";
};

using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

// A message as a window procedure receives it.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// A visible control placed on a form, at bounds in the form's client area.
class TControl : public TComponent {
 public:
  enum class TKind : std::uint8_t { Label, Button, StatusBar, ProgressBar };

  // The owner must be a form; the control is shown on it. The view learns
  // of it during this constructor, when only its kind and bounds are set.
  TControl(TComponent* owner, TKind kind);
  ~TControl() override;

  TKind Kind() const { return kind_; }
  TForm* Form() const { return form_; }

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetBounds(int left, int top, int width, int height);
  void SetLeft(int value) { SetBounds(value, top_, width_, height_); }
  void SetTop(int value) { SetBounds(left_, value, width_, height_); }
  void SetWidth(int value) { SetBounds(left_, top_, value, height_); }
  void SetHeight(int value) { SetBounds(left_, top_, width_, value); }

  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);

  TAnchors Anchors;
  int TabOrder = -1;

 protected:
  void Changed(TChange what);

 private:
  TForm* form_;
  TKind kind_;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
};

class TLabel final : public TControl {
 public:
  explicit TLabel(TComponent* owner) : TControl(owner, TKind::Label) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);

 private:
  std::string caption_;
  TAlignment alignment_ = TAlignment::taLeftJustify;
};

class TButton final : public TControl {
 public:
  explicit TButton(TComponent* owner) : TControl(owner, TKind::Button) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value);
  // A press of the button (by the user, through the view): fires OnClick.
  void Click();

  TNotifyEvent OnClick;
  // The form's Cancel button: Escape and the window's close box press it,
  // as they do in a dialog.
  bool Cancel = false;

 private:
  std::string caption_;
};

// A status bar that shows one simple text over its whole width.
class TStatusBar final : public TControl {
 public:
  explicit TStatusBar(TComponent* owner) : TControl(owner, TKind::StatusBar) {}
  const std::string& SimpleText() const { return simpleText_; }
  void SetSimpleText(const std::string& value);
  bool SimplePanel = false;

 private:
  std::string simpleText_;
};

class TProgressBar final : public TControl {
 public:
  explicit TProgressBar(TComponent* owner) : TControl(owner, TKind::ProgressBar) {}
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetMin(int value);
  void SetMax(int value);
  void SetPosition(int value);
  // Share of the range that the position covers, 0 to 1; 0 for an empty
  // range.
  double Fraction() const;

 private:
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};

// The hidden message window of a form or a window timer, `owner` in its
// extra word (CreateMessageWindow). Throws Exception "Cannot register the
// <what> window class" or "Cannot create the <what>'s window".
HWND CreateComponentWindow(const WindowClass& windowClass, void* owner, const std::string& what);

// The window timer: OnTimer every Interval milliseconds while Enabled,
// through the platform's window timer on a hidden window of its own
// (WindowTimerCore). A refused system timer raises Exception "Not enough
// timers available".
class TTimer final : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  bool Enabled() const { return core_.Enabled(); }
  void SetEnabled(bool value) { core_.SetEnabled(window_, value); }
  UINT Interval() const { return core_.Interval(); }
  void SetInterval(UINT value) { core_.SetInterval(window_, value); }
  const TNotifyEvent& OnTimer() const { return core_.OnTimer(); }
  void SetOnTimer(TNotifyEvent handler) { core_.SetOnTimer(window_, std::move(handler)); }
  // A system timer is running.
  bool Running() const { return core_.Running(); }

 private:
  static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  WindowTimerCore core_{"Not enough timers available"};
};

// A top-level window. It has a hidden message window of its own (Handle)
// that receives the messages posted to the form; WndProc handles them.
class TForm : public TComponent {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  HWND Handle() const { return handle_; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value);
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }
  void SetClientWidth(int value);
  void SetClientHeight(int value);
  // Shown on screen (Show, Hide).
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Active() const { return active_; }

  // Closes the form: OnCloseQuery may refuse; OnClose may change the
  // action. The main form's closing asks the application to end; another
  // form is hidden.
  void Close();

  // The program's main window: the first form created while no other
  // exists.
  bool IsMainForm() const;

  // The controls placed on the form, in creation order.
  const std::vector<TControl*>& Controls() const { return controls_; }

  // Settings that only the view reads.
  int Left = 0;
  int Top = 0;
  TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
  TBorderIcons BorderIcons;
  TPosition Position = TPosition::poDesigned;
  std::string Color = "clBtnFace";
  TFont Font;

  TNotifyEvent OnCreate;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;

  // Called by the view: the window became the active one, or lost that.
  void Activate();
  void Deactivate();
  // The button that Escape and the close box press: the first visible,
  // enabled button marked Cancel; null when there is none.
  TButton* CancelButton() const;
  // Called by the view: the user pressed the window's close box (or its
  // keys, Alt+F4). A form with a Cancel button takes the button's road, as
  // a dialog does; any other form closes.
  void CloseBoxClicked();

  TFormView* View() const { return view_.get(); }

  // Called by the loader once the description has been read: runs
  // OnCreate; a form whose description made it visible is then shown.
  void AfterLoad(bool visible);

 protected:
  // Handles a message posted or sent to Handle(). The default answers
  // through DefWindowProc.
  virtual void WndProc(TMessage& message);

 private:
  friend class TControl;
  static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void ControlAdded(TControl* control);
  void ControlRemoved(TControl* control);
  void ControlChanged(TControl& control, TChange what);
  void Changed(TChange what);

  HWND handle_ = nullptr;
  std::unique_ptr<TFormView> view_;
  std::vector<TControl*> controls_;
  std::string caption_;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  bool visible_ = false;
  bool active_ = false;
};

}  // namespace px
