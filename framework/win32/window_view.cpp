// The form as a native window. The window's procedure turns the user's
// actions into the form's calls (activation, the close box, a click on a
// button); the form's changes come in through TFormView and are set on the
// window and its controls. Bounds are the description's pixels at 96 DPI,
// scaled to the DPI of the window's monitor (the program is per-monitor
// aware: the system does not stretch its window), and scaled again when the
// window moves to a monitor of another DPI. The text is in the system's
// message font at that DPI, as in the system's own dialogs.
//
// The keyboard works as in a dialog: the window's keys go through the
// dialog manager, the first button in the tab order has the focus whenever
// the window is active and is the default one (Space and Return press it),
// and the form's Cancel button has the IDCANCEL identity (Escape presses
// it). Screen readers read the controls' own texts: the button's caption,
// the label's text and the status bar's one part.
#include "platform/win32/internal.h"

#include <map>

#include "framework/forms.h"
#include "framework/forms_view.h"
#include "framework/win32/window_view.h"
#include "platform/base.h"
#include "platform/program.h"

namespace px::win32 {

namespace {

constexpr wchar_t kFormClass[] = L"ftpPXFormWindowClass";
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME;
// The room a push button keeps on each side of its text, at 96 DPI.
constexpr int kButtonPadding = 4;

// Runs a call of the form's code from the window procedure: an exception
// must not unwind through the system's frames, so it gets the application's
// report, as an unhandled one in a window handler does. The call is work for
// the layer: a wait in progress returns to look at what it changed (a click
// on Cancel). The window's other traffic (painting, the pointer's moves, the
// system's timers of its controls) ends no wait.
template <class Call>
void Guarded(Call call) {
  NoteWorkDone();
  try {
    call();
  } catch (const std::exception& error) {
    try {
      Application().HandleException(nullptr, error);
    } catch (...) {
    }
  } catch (...) {
  }
}

// The calls of newer systems (Windows 10 1607 on) that know a window's own
// DPI, looked up at run time so that the program still starts on older
// ones, where the system DPI is the only one.
template <class Call>
Call SystemCall(const char* name) {
  const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name);
  return reinterpret_cast<Call>(reinterpret_cast<void*>(found));
}

int SystemDpi() {
  ::HDC screen = ::GetDC(nullptr);
  const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

int WindowDpi(::HWND window) {
  using GetDpiForWindowCall = UINT(WINAPI*)(::HWND);
  static const auto getDpiForWindow = SystemCall<GetDpiForWindowCall>("GetDpiForWindow");
  const UINT dpi = getDpiForWindow ? getDpiForWindow(window) : 0;
  return dpi > 0 ? static_cast<int>(dpi) : SystemDpi();
}

// The frame around a client area at a DPI.
void AdjustFrame(RECT& frame, int dpi) {
  using AdjustCall = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = SystemCall<AdjustCall>("AdjustWindowRectExForDpi");
  if (!adjustForDpi || !adjustForDpi(&frame, kFormStyle, FALSE, kFormExStyle, static_cast<UINT>(dpi))) {
    ::AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExStyle);
  }
}

class WindowFormView final : public TFormView {
 public:
  explicit WindowFormView(TForm& form) : form_(form) {
    Register();
    // A right-to-left language mirrors the window: its controls are placed
    // from the right edge and its caption reads from the right.
    const DWORD exStyle = kFormExStyle | (ViewChoice().RightToLeft ? WS_EX_LAYOUTRTL : 0);
    window_ = ::CreateWindowExW(exStyle, kFormClass, Wide(form.Caption()).c_str(), kFormStyle, CW_USEDEFAULT,
                                CW_USEDEFAULT, 100, 100, nullptr, nullptr, Instance(), this);
    if (!window_) throw Exception("Cannot create the form's window");
    SetDialogKeys(window_, true);
    dpi_ = WindowDpi(window_);
    MakeFont();
    Resize();
  }

  ~WindowFormView() override {
    if (window_) {
      SetDialogKeys(window_, false);
      ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      ::DestroyWindow(window_);
    }
    if (font_) ::DeleteObject(font_);
  }

  void ControlAdded(TControl& control) override {
    const wchar_t* cls = L"STATIC";
    DWORD style = WS_CHILD;
    switch (control.Kind()) {
      case TControl::TKind::Label: style |= SS_LEFT; break;
      case TControl::TKind::Button: cls = L"BUTTON"; style |= BS_PUSHBUTTON | WS_TABSTOP; break;
      case TControl::TKind::ProgressBar: cls = PROGRESS_CLASSW; break;
      case TControl::TKind::StatusBar: cls = STATUSCLASSNAMEW; style |= CCS_NOPARENTALIGN | CCS_NORESIZE; break;
    }
    const int id = nextId_++;
    ::HWND child = ::CreateWindowExW(0, cls, L"", style, 0, 0, 0, 0, window_, reinterpret_cast<::HMENU>(static_cast<INT_PTR>(id)),
                                     Instance(), nullptr);
    if (!child) return;
    ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (control.Kind() == TControl::TKind::StatusBar) {
      // One part over the whole bar rather than the simple mode: a part's
      // text is the bar's window text, which screen readers read.
      int right = -1;
      ::SendMessageW(child, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&right));
    }
    children_[&control] = child;
    ids_[id] = &control;
    // The control is announced from TControl's constructor: what a label
    // adds (its caption) does not exist yet, so only the common bounds are
    // placed here; its caption's change places it again by its text.
    ::MoveWindow(child, Scale(control.Left()), Scale(control.Top()), Scale(control.Width()), Scale(control.Height()),
                 TRUE);
    if (control.Visible()) ::ShowWindow(child, SW_SHOWNA);
  }

  void ControlRemoved(TControl& control) override {
    auto found = children_.find(&control);
    if (found == children_.end()) return;
    for (auto it = ids_.begin(); it != ids_.end(); ++it) {
      if (it->second == &control) {
        ids_.erase(it);
        break;
      }
    }
    if (found->second == focus_) focus_ = nullptr;
    ::DestroyWindow(found->second);
    traced_.erase(&control);
    children_.erase(found);
  }

  void ControlChanged(TControl& control, TChange what) override {
    auto found = children_.find(&control);
    if (found == children_.end()) return;
    ::HWND child = found->second;
    switch (what) {
      case TChange::Caption:
        if (control.Kind() == TControl::TKind::Label) {
          const auto& label = static_cast<const TLabel&>(control);
          LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE) & ~LONG_PTR{SS_LEFT | SS_CENTER | SS_RIGHT};
          style |= label.Alignment() == TAlignment::taCenter ? SS_CENTER
                   : label.Alignment() == TAlignment::taRightJustify ? SS_RIGHT : SS_LEFT;
          ::SetWindowLongPtrW(child, GWL_STYLE, style);
          ::SetWindowTextW(child, Wide(label.Caption()).c_str());
          Place(control, child);
        } else if (control.Kind() == TControl::TKind::Button) {
          ::SetWindowTextW(child, Wide(static_cast<const TButton&>(control).Caption()).c_str());
          Place(control, child);
        } else if (control.Kind() == TControl::TKind::StatusBar) {
          ::SendMessageW(child, SB_SETTEXTW, 0 | SBT_NOBORDERS,
                         reinterpret_cast<LPARAM>(Wide(static_cast<const TStatusBar&>(control).SimpleText()).c_str()));
          TraceExtent(control, child, Text(control));
        }
        break;
      case TChange::Bounds: Place(control, child); break;
      case TChange::Visible:
        ::ShowWindow(child, control.Visible() ? SW_SHOWNA : SW_HIDE);
        TraceExtent(control, child, Text(control));
        break;
      case TChange::Enabled: ::EnableWindow(child, control.Enabled()); break;
      case TChange::Range:
      case TChange::Position:
        if (control.Kind() == TControl::TKind::ProgressBar) {
          const auto& bar = static_cast<const TProgressBar&>(control);
          ::SendMessageW(child, PBM_SETRANGE32, static_cast<WPARAM>(bar.Min()), static_cast<LPARAM>(bar.Max()));
          ::SendMessageW(child, PBM_SETPOS, static_cast<WPARAM>(bar.Position()), 0);
        }
        break;
    }
  }

  void FormChanged(TChange what) override {
    switch (what) {
      case TChange::Caption: ::SetWindowTextW(window_, Wide(form_.Caption()).c_str()); break;
      case TChange::Bounds: Resize(); break;
      case TChange::Visible:
        if (form_.Visible()) {
          Resize();
          AssignKeys();
          ::ShowWindow(window_, SW_SHOWNORMAL);
          ::UpdateWindow(window_);
          for (auto& [control, child] : children_) TraceExtent(*control, child, Text(*control));
          ::SetForegroundWindow(window_);
        } else {
          ::ShowWindow(window_, SW_HIDE);
        }
        break;
      default: break;
    }
  }

 private:
  static void Register() {
    static const bool registered = [] {
      px::win32::InitCommonControls(ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES);
      WNDCLASSEXW info{};
      info.cbSize = sizeof info;
      info.lpfnWndProc = Procedure;
      info.hInstance = Instance();
      info.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      info.hbrBackground = reinterpret_cast<::HBRUSH>(COLOR_BTNFACE + 1);
      info.hIcon = ::LoadIconW(Instance(), MAKEINTRESOURCEW(1));
      info.lpszClassName = kFormClass;
      return ::RegisterClassExW(&info) != 0;
    }();
    (void)registered;
  }

  static LRESULT CALLBACK Procedure(::HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* view = reinterpret_cast<WindowFormView*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (!view) return ::DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
      case WM_ACTIVATE:
        Guarded([&] {
          if (LOWORD(wParam) != WA_INACTIVE) {
            view->form_.Activate();
          } else {
            view->form_.Deactivate();
          }
        });
        break;
      case WM_SETFOCUS:
        // Activation gives the focus to the window: it goes on to its
        // button, as in a dialog.
        if (view->focus_ && ::IsWindowVisible(view->focus_) && ::IsWindowEnabled(view->focus_)) {
          ::SetFocus(view->focus_);
          return 0;
        }
        break;
      case WM_CLOSE:
        // The close box and Alt+F4. The form decides; the window goes with
        // the form.
        Guarded([&] { view->form_.CloseBoxClicked(); });
        return 0;
      case WM_COMMAND:
        // A click, Space on the focused button, or the dialog manager's
        // Return (the default button) and Escape (IDCANCEL).
        if (HIWORD(wParam) == BN_CLICKED) {
          auto found = view->ids_.find(static_cast<int>(LOWORD(wParam)));
          if (found != view->ids_.end() && found->second->Kind() == TControl::TKind::Button && found->second->Visible() &&
              found->second->Enabled()) {
            TButton* button = static_cast<TButton*>(found->second);
            Guarded([button] { button->Click(); });
          }
          return 0;
        }
        break;
      case WM_DPICHANGED: {
        // Moved to a monitor of another DPI: the font, the controls and the
        // window are made anew at the new scale, at the place the system
        // suggests.
        view->dpi_ = HIWORD(wParam);
        view->MakeFont();
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        for (auto& [control, child] : view->children_) view->Place(*control, child);
        return 0;
      }
      case WM_SYSCOLORCHANGE:
        // A contrast theme or other colours: top-level windows get this
        // message, their controls only when it is passed on. The common
        // controls (the progress bar, the status bar) keep their colours
        // until they get it.
        for (auto& [control, child] : view->children_) ::SendMessageW(child, WM_SYSCOLORCHANGE, wParam, lParam);
        ::InvalidateRect(window, nullptr, TRUE);
        return 0;
      case WM_SETTINGCHANGE:
        // The message font may have changed (a size or a face chosen in the
        // settings): the controls get it anew and are placed again, as a
        // label grows with its font.
        if (wParam == SPI_SETNONCLIENTMETRICS || wParam == SPI_SETICONTITLELOGFONT || wParam == 0) {
          view->MakeFont();
          for (auto& [control, child] : view->children_) view->Place(*control, child);
          ::InvalidateRect(window, nullptr, TRUE);
        }
        break;
      default: break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }

  int Scale(int pixels) const { return ::MulDiv(pixels, dpi_, 96); }

  // The keys' roles, once the description has been read: the form's Cancel
  // button answers to IDCANCEL, and the first button in the tab order takes
  // the focus and is the default one.
  void AssignKeys() {
    TButton* first = nullptr;
    for (TControl* control : form_.Controls()) {
      if (control->Kind() != TControl::TKind::Button || !control->Visible() || !control->Enabled()) continue;
      if (!first || control->TabOrder < first->TabOrder) first = static_cast<TButton*>(control);
    }
    if (TButton* cancel = form_.CancelButton()) SetId(*cancel, IDCANCEL);
    ::HWND focus = first ? children_[first] : nullptr;
    if (focus == focus_) return;
    if (focus_) ::SendMessageW(focus_, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    focus_ = focus;
    if (focus_) ::SendMessageW(focus_, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  }

  void SetId(TControl& control, int id) {
    for (auto it = ids_.begin(); it != ids_.end(); ++it) {
      if (it->second == &control) {
        ids_.erase(it);
        break;
      }
    }
    ids_[id] = &control;
    ::SetWindowLongPtrW(children_[&control], GWLP_ID, id);
  }

  // The system's message font (the one of its dialogs and message boxes) at
  // the window's DPI, set on every control.
  void MakeFont() {
    ::HFONT previous = font_;
    font_ = MessageFont(dpi_);
    for (auto& [control, child] : children_) ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    if (previous) ::DeleteObject(previous);
  }

  // SystemParametersInfoForDpi (Windows 10 1607 on) gives the font at any
  // DPI; before it, the system's metrics are at the system DPI and are
  // scaled from there.
  static ::HFONT MessageFont(int dpi) {
    using ForDpiCall = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
    static const auto forDpi = SystemCall<ForDpiCall>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dpi))) {
      return ::CreateFontIndirectW(&metrics.lfMessageFont);
    }
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
      metrics.lfMessageFont.lfHeight = ::MulDiv(metrics.lfMessageFont.lfHeight, dpi, SystemDpi());
      return ::CreateFontIndirectW(&metrics.lfMessageFont);
    }
    return static_cast<::HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  }

  void Place(const TControl& control, ::HWND child) {
    int left = Scale(control.Left());
    int width = Scale(control.Width());
    int height = Scale(control.Height());
    const std::string text = Text(control);
    if (control.Kind() == TControl::TKind::Label || control.Kind() == TControl::TKind::Button) {
      // A label or a button grows to its text, as an auto-sized one does,
      // when the font at hand or the language's text is wider than what it
      // was laid out with; a centred one keeps its centre, and none leaves
      // the window's left edge.
      const auto* label = control.Kind() == TControl::TKind::Label ? static_cast<const TLabel*>(&control) : nullptr;
      const SIZE extent = TextExtent(text);
      const int needed = extent.cx + (label ? 2 : 2 * Scale(kButtonPadding));
      if (needed > width) {
        if (!label || label->Alignment() == TAlignment::taCenter) left -= (needed - width) / 2;
        width = needed;
        if (left < 0) left = 0;
      }
      // A label as tall as its font's line: the system's font can be taller
      // than the description's.
      if (label && extent.cy > height) height = extent.cy;
    }
    ::MoveWindow(child, left, Scale(control.Top()), width, height, TRUE);
    TraceExtent(control, child, text);
  }

  // The text a control shows.
  static std::string Text(const TControl& control) {
    switch (control.Kind()) {
      case TControl::TKind::Label: return static_cast<const TLabel&>(control).Caption();
      case TControl::TKind::Button: return static_cast<const TButton&>(control).Caption();
      case TControl::TKind::StatusBar: return static_cast<const TStatusBar&>(control).SimpleText();
      case TControl::TKind::ProgressBar: break;
    }
    return {};
  }

  SIZE TextExtent(const std::string& text) const {
    SIZE size{};
    ::HDC dc = ::GetDC(window_);
    if (!dc) return size;
    ::HGDIOBJ previous = ::SelectObject(dc, font_);
    const std::wstring wide = Wide(text);
    ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    ::SelectObject(dc, previous);
    ::ReleaseDC(window_, dc);
    return size;
  }

  // The test hook of FTPPX_TRACE_VIEW=1: a text's extent in the control's
  // font (GetTextExtentPoint32W) against the room its control has, one line
  // on standard error when it changes. "clipped" is a text that does not
  // fit its control.
  void TraceExtent(const TControl& control, ::HWND child, const std::string& text) {
    if (!ViewChoice().Trace || text.empty() || !::IsWindowVisible(child)) return;
    RECT room{};
    ::GetClientRect(child, &room);
    int width = room.right - room.left;
    if (control.Kind() == TControl::TKind::Button) width -= 2 * Scale(kButtonPadding);
    const SIZE extent = TextExtent(text);
    const bool fits = extent.cx <= width && extent.cy <= room.bottom - room.top;
    const std::string line = "[view] " + control.Name + " text \"" + text + "\" extent " + std::to_string(extent.cx) + "x" +
                             std::to_string(extent.cy) + " in " + std::to_string(width) + "x" +
                             std::to_string(room.bottom - room.top) + (fits ? " fits" : " clipped") + "\n";
    std::string& last = traced_[&control];
    if (line == last) return;
    last = line;
    ShowProgramText(line, true);
  }

  // The client area at the form's size, the window centred on the desktop's
  // work area when the form asks for it.
  void Resize() {
    RECT frame{0, 0, Scale(form_.ClientWidth()), Scale(form_.ClientHeight())};
    AdjustFrame(frame, dpi_);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    int left = Scale(form_.Left);
    int top = Scale(form_.Top);
    if (form_.Position == TPosition::poScreenCenter || form_.Position == TPosition::poDesktopCenter) {
      RECT work{};
      ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      left = work.left + (work.right - work.left - width) / 2;
      top = work.top + (work.bottom - work.top - height) / 2;
    }
    ::SetWindowPos(window_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  TForm& form_;
  ::HWND window_ = nullptr;
  ::HFONT font_ = nullptr;
  // The button that has the focus whenever the window is active.
  ::HWND focus_ = nullptr;
  int dpi_ = 96;
  int nextId_ = 100;
  std::map<TControl*, ::HWND> children_;
  std::map<int, TControl*> ids_;
  // The last extent line of each control (FTPPX_TRACE_VIEW=1).
  std::map<const TControl*, std::string> traced_;
};

}  // namespace

std::unique_ptr<TFormView> WindowViewBackend::CreateView(TForm& form) { return std::make_unique<WindowFormView>(form); }

// Once the end has been asked for, a box closes at once: what waits is
// dispatched first, as a modal box's own loop would, so that an end request
// made just before is seen.
void WindowViewBackend::PresentMessage(const std::string& caption, const std::string& text) {
  Application().ProcessMessages();
  if (Application().Terminated()) return;
  ::HWND owner = ::GetActiveWindow();
  const UINT direction = ViewChoice().RightToLeft ? MB_RTLREADING | MB_RIGHT : 0;
  ::MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), MB_OK | direction | (owner ? MB_APPLMODAL : MB_TASKMODAL));
}

}  // namespace px::win32
