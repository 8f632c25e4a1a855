#include "framework/posix/view/window_view.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <exception>
#include <string>

#include "platform/application.h"

namespace px::posix {

namespace {

// Runs a reaction to the user inside a GTK signal; an exception must not
// cross GTK's frames, so it goes to the application's report.
template <class Action>
void Guarded(TObject* sender, Action action) {
  try {
    action();
  } catch (const std::exception& error) {
    Application().HandleException(sender, error);
  } catch (...) {
  }
}

GtkWidget* NewWidget(TControl::TKind kind) {
  switch (kind) {
    case TControl::TKind::Label: return gtk_label_new("");
    case TControl::TKind::Button: return gtk_button_new_with_label("");
    case TControl::TKind::StatusBar: {
      // One simple text over the whole bar.
      GtkWidget* label = gtk_label_new("");
      gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
      gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
      gtk_style_context_add_class(gtk_widget_get_style_context(label), "ftppx-statusbar");
      return label;
    }
    case TControl::TKind::ProgressBar: return gtk_progress_bar_new();
  }
  return gtk_label_new("");
}

// The test hook of FTPPX_TRACE_VIEW=1: at each allocation of a widget that
// shows a text, the text's own extent (Pango's layout size, unbounded)
// against the room the widget got, one line on standard error when it
// changes. "clipped" is a text that does not fit its control.
void TraceExtent(GtkWidget* label, GdkRectangle* allocation, gpointer data) {
  auto* trace = static_cast<std::pair<TControl*, std::string>*>(data);
  const char* text = gtk_label_get_text(GTK_LABEL(label));
  if (!text || !*text) return;
  PangoLayout* layout = gtk_widget_create_pango_layout(label, text);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  const bool fits = width <= allocation->width && height <= allocation->height;
  std::string line = "[view] " + trace->first->Name + " text \"" + text + "\" extent " + std::to_string(width) + "x" +
                     std::to_string(height) + " in " + std::to_string(allocation->width) + "x" +
                     std::to_string(allocation->height) + (fits ? " fits" : " clipped");
  if (line == trace->second) return;
  trace->second = line;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void WatchExtent(GtkWidget* widget, TControl& control) {
  GtkWidget* label = GTK_IS_BUTTON(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : widget;
  if (!label || !GTK_IS_LABEL(label)) return;
  g_signal_connect_data(label, "size-allocate", G_CALLBACK(TraceExtent),
                        new std::pair<TControl*, std::string>(&control, std::string()),
                        +[](gpointer data, GClosure*) { delete static_cast<std::pair<TControl*, std::string>*>(data); },
                        GConnectFlags(0));
}

}  // namespace

WindowFormView::WindowFormView(WindowViewBackend& backend, TForm& form)
    : backend_(backend), form_(form), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)), fixed_(gtk_fixed_new()) {
  g_object_ref_sink(window_);
  gtk_style_context_add_class(gtk_widget_get_style_context(window_), "ftppx-form");
  gtk_container_add(GTK_CONTAINER(window_), fixed_);
  gtk_widget_show(fixed_);
  g_signal_connect(window_, "map-event", G_CALLBACK(&WindowFormView::OnMap), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(&WindowFormView::OnActiveChanged), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&WindowFormView::OnDelete), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&WindowFormView::OnKeyPress), this);
  backend_.Opened(this);
}

WindowFormView::~WindowFormView() {
  backend_.Closed(this);
  g_signal_handlers_disconnect_by_data(window_, this);
  for (auto& [control, widget] : widgets_) g_signal_handlers_disconnect_by_data(widget, control);
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void WindowFormView::ControlAdded(TControl& control) {
  GtkWidget* widget = NewWidget(control.Kind());
  widgets_[&control] = widget;
  if (control.Kind() == TControl::TKind::Button) g_signal_connect(widget, "clicked", G_CALLBACK(&WindowFormView::OnClicked), &control);
  if (ViewChoice().Trace && (control.Kind() == TControl::TKind::Label || control.Kind() == TControl::TKind::StatusBar))
    WatchExtent(widget, control);
  gtk_fixed_put(GTK_FIXED(fixed_), widget, control.Left(), control.Top());
  // The control is still being built (its own members are not there yet)
  // and has no text: its bounds alone, the text's width once it changes.
  ApplyBounds(control, widget, false);
  gtk_widget_set_visible(widget, control.Visible());
}

void WindowFormView::ControlRemoved(TControl& control) {
  auto found = widgets_.find(&control);
  if (found == widgets_.end()) return;
  g_signal_handlers_disconnect_by_data(found->second, &control);
  gtk_widget_destroy(found->second);
  widgets_.erase(found);
}

void WindowFormView::ControlChanged(TControl& control, TChange what) {
  auto found = widgets_.find(&control);
  if (found == widgets_.end()) return;
  GtkWidget* widget = found->second;
  switch (what) {
    case TChange::Bounds: ApplyBounds(control, widget, true); break;
    case TChange::Visible: gtk_widget_set_visible(widget, control.Visible()); break;
    case TChange::Enabled: gtk_widget_set_sensitive(widget, control.Enabled()); break;
    default: ApplyContent(control, widget); break;
  }
}

void WindowFormView::ApplyBounds(TControl& control, GtkWidget* widget, bool built) {
  // GtkFixed places from the left in either direction: a mirrored window
  // places from the right.
  int left = gtk_widget_get_direction(window_) == GTK_TEXT_DIR_RTL
                 ? form_.ClientWidth() - control.Left() - control.Width()
                 : control.Left();
  // A label or button takes at least its text's width: one wider than its
  // bounds (a longer language, a larger font) keeps its centre, and none
  // leaves the window's left edge; the window grows to what its controls
  // take.
  if (built && (control.Kind() == TControl::TKind::Label || control.Kind() == TControl::TKind::Button)) {
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_width(widget, &minimum, &natural);
    const bool centred = control.Kind() == TControl::TKind::Button ||
                         static_cast<const TLabel&>(control).Alignment() == TAlignment::taCenter;
    if (centred && minimum > control.Width()) left = std::max(0, left - (minimum - control.Width()) / 2);
  }
  gtk_fixed_move(GTK_FIXED(fixed_), widget, left, control.Top());
  gtk_widget_set_size_request(widget, control.Width(), control.Height());
}

void WindowFormView::ApplyContent(TControl& control, GtkWidget* widget) {
  switch (control.Kind()) {
    case TControl::TKind::Label: {
      const auto& label = static_cast<const TLabel&>(control);
      gtk_label_set_text(GTK_LABEL(widget), label.Caption().c_str());
      float xalign = label.Alignment() == TAlignment::taCenter         ? 0.5f
                     : label.Alignment() == TAlignment::taRightJustify ? 1.0f
                                                                        : 0.0f;
      gtk_label_set_xalign(GTK_LABEL(widget), xalign);
      gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
      ApplyBounds(control, widget, true);
      break;
    }
    case TControl::TKind::Button:
      gtk_button_set_label(GTK_BUTTON(widget), static_cast<const TButton&>(control).Caption().c_str());
      // The button makes its label anew with each text.
      if (ViewChoice().Trace) WatchExtent(widget, control);
      ApplyBounds(control, widget, true);
      break;
    case TControl::TKind::StatusBar:
      gtk_label_set_text(GTK_LABEL(widget), static_cast<const TStatusBar&>(control).SimpleText().c_str());
      break;
    case TControl::TKind::ProgressBar:
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget), static_cast<const TProgressBar&>(control).Fraction());
      break;
  }
}

void WindowFormView::FormChanged(TChange what) {
  switch (what) {
    case TChange::Caption: gtk_window_set_title(GTK_WINDOW(window_), form_.Caption().c_str()); break;
    case TChange::Bounds: gtk_widget_set_size_request(fixed_, form_.ClientWidth(), form_.ClientHeight()); break;
    case TChange::Visible:
      if (form_.Visible()) {
        bool sizeable = form_.BorderStyle == TFormBorderStyle::bsSizeable || form_.BorderStyle == TFormBorderStyle::bsSizeToolWin;
        gtk_window_set_resizable(GTK_WINDOW(window_), sizeable);
        gtk_window_set_deletable(GTK_WINDOW(window_), form_.BorderIcons.SystemMenu);
        if (form_.Position == TPosition::poDesktopCenter || form_.Position == TPosition::poScreenCenter) {
          gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
        } else if (form_.Position == TPosition::poDesigned) {
          gtk_window_move(GTK_WINDOW(window_), form_.Left, form_.Top);
        }
        gtk_widget_show(window_);
        FocusFirstButton();
        // The focus cue shows from the start, not only after the first key.
        gtk_window_set_focus_visible(GTK_WINDOW(window_), TRUE);
      } else {
        gtk_widget_hide(window_);
      }
      break;
    default: break;
  }
}

// The first button in the tab order has the focus (Space and Return press
// it), as in a dialog.
void WindowFormView::FocusFirstButton() {
  TControl* first = nullptr;
  for (TControl* control : form_.Controls()) {
    if (control->Kind() != TControl::TKind::Button || !control->Visible() || !control->Enabled()) continue;
    if (!first || control->TabOrder < first->TabOrder) first = control;
  }
  if (first) gtk_widget_grab_focus(widgets_[first]);
}

// Escape presses the form's Cancel button, as in a dialog; the press takes
// the button's own road.
gboolean WindowFormView::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* view = static_cast<WindowFormView*>(self);
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  TButton* cancel = view->form_.CancelButton();
  if (!cancel) return FALSE;
  gtk_button_clicked(GTK_BUTTON(view->widgets_[cancel]));
  return TRUE;
}

// Without a window manager no window ever becomes active, so the first
// appearance on screen counts as the activation.
gboolean WindowFormView::OnMap(GtkWidget*, GdkEvent*, gpointer self) {
  auto* view = static_cast<WindowFormView*>(self);
  Guarded(&view->form_, [view] { view->form_.Activate(); });
  return FALSE;
}

void WindowFormView::OnActiveChanged(GObject*, GParamSpec*, gpointer self) {
  auto* view = static_cast<WindowFormView*>(self);
  bool active = gtk_window_is_active(GTK_WINDOW(view->window_));
  Guarded(&view->form_, [view, active] {
    if (active) {
      view->form_.Activate();
    } else {
      view->form_.Deactivate();
    }
  });
}

// The close box, and the window manager's keys for it (Alt+F4).
gboolean WindowFormView::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* view = static_cast<WindowFormView*>(self);
  Guarded(&view->form_, [view] { view->form_.CloseBoxClicked(); });
  // The form decides; GTK must not destroy the window itself.
  return TRUE;
}

void WindowFormView::OnClicked(GtkButton*, gpointer control) {
  auto* button = static_cast<TButton*>(control);
  Guarded(button, [button] { button->Click(); });
}

// A launcher's start-up id ends with "_TIME<the X server time of the
// user's action>": the window manager lets a window come forward for an
// action that recent. The id also ends the launcher's busy cursor of the
// run that showed no window.
void WindowFormView::Present(const std::string& startupId) {
  guint32 time = GDK_CURRENT_TIME;
  if (!startupId.empty()) {
    if (const std::size_t at = startupId.rfind("_TIME"); at != std::string::npos)
      time = static_cast<guint32>(std::strtoul(startupId.c_str() + at + 5, nullptr, 10));
    gtk_window_set_startup_id(GTK_WINDOW(window_), startupId.c_str());
  }
  gtk_window_present_with_time(GTK_WINDOW(window_), time);
}

// The backend.

WindowViewBackend::WindowViewBackend() {
  // The description's font (8 points) and compact controls, so that they
  // fit their bounds as on the platform the window was laid out for.
  static const char kStyle[] =
      ".ftppx-form, .ftppx-form * { font-family: \"MS Sans Serif\", Sans; font-size: 8pt; }\n"
      ".ftppx-form button { padding: 0 4px; min-height: 0; }\n"
      ".ftppx-form progressbar trough, .ftppx-form progressbar progress { min-height: 14px; }\n"
      ".ftppx-form .ftppx-statusbar { padding: 0 4px; border-top: 1px solid alpha(currentColor, 0.3); }\n";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  Application().OnBringToFront = [this](const std::string& startupId) { return BringToFront(startupId); };
}

bool WindowViewBackend::BringToFront(const std::string& startupId) {
  bool shown = false;
  for (WindowFormView* view : views_) {
    if (!view->Showing()) continue;
    view->Present(startupId);
    shown = true;
  }
  // On the display before the answer goes back to the second run.
  if (shown) gdk_display_flush(gdk_display_get_default());
  return shown;
}

std::unique_ptr<TFormView> WindowViewBackend::CreateView(TForm& form) { return std::make_unique<WindowFormView>(*this, form); }

void WindowViewBackend::ApplicationMinimized() {
  for (WindowFormView* view : views_) gtk_window_iconify(view->Window());
}

void WindowViewBackend::PresentMessage(const std::string& caption, const std::string& text) {
  // A modal box runs a loop of its own that dispatches what waits; once the
  // end of the program has been asked for, the box closes at once.
  Application().ProcessMessages();
  if (Application().Terminated()) return;
  const std::string shown = WithLineFeeds(text);
  GtkWindow* parent = nullptr;
  for (WindowFormView* view : views_)
    if (view->Showing()) parent = view->Window();
  // The button named in the program's language (GTK's own "_OK" follows
  // the locale alone, not the language the program chose).
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", shown.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), ViewChoice().OkText.c_str(), GTK_RESPONSE_OK);
  g_object_ref_sink(dialog);
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // Its text can be selected and copied (the failure message's address is
  // to be pasted into a browser).
  GList* texts = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  for (GList* item = texts; item; item = item->next)
    if (GTK_IS_LABEL(item->data)) gtk_label_set_selectable(GTK_LABEL(item->data), TRUE);
  g_list_free(texts);
  bool answered = false;
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                   &answered);
  g_signal_connect(dialog, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean { return FALSE; }), nullptr);
  gtk_widget_show_all(dialog);
  // A selectable label would take the focus and show its whole text
  // selected; OK keeps it, so Return and Space still answer the box.
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK));
  while (!answered && !Application().Terminated()) Application().WaitForWork();
  g_signal_handlers_disconnect_by_data(dialog, &answered);
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
}

}  // namespace px::posix

// The module's entry: opens the display and answers the backend, or null
// when the display cannot be opened.
extern "C" __attribute__((visibility("default"))) px::TViewBackend* ftppx_open_window_view() {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  // The direction of the program's language, not of the locale GTK read.
  gtk_widget_set_default_direction(px::ViewChoice().RightToLeft ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  static px::posix::WindowViewBackend backend;
  return &backend;
}
