// The window view on GTK 3: each form is a top-level window of its client
// size, not resizable when its border is single, with its controls placed
// at their bounds; message boxes are modal dialogs run in a nested loop.
// The keyboard works as in a dialog: the first button in the tab order has
// the focus, Escape presses the form's Cancel button. Screen readers get
// the widgets' own texts through ATK (the button's label, the labels').
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "framework/forms_view.h"

namespace px::posix {

class WindowFormView;

class WindowViewBackend final : public TViewBackend {
 public:
  WindowViewBackend();
  std::unique_ptr<TFormView> CreateView(TForm& form) override;
  void ApplicationMinimized() override;
  void PresentMessage(const std::string& caption, const std::string& text) override;

  // Another run of the user asked for this run's window: the windows on
  // show come to the front (with the time of the second run's start when
  // its launcher gave one, so that the window manager lets them); a
  // hidden window (a run waiting for its installer) stays hidden. Whether
  // one came forward.
  bool BringToFront(const std::string& startupId);

  void Opened(WindowFormView* view) { views_.insert(view); }
  void Closed(WindowFormView* view) { views_.erase(view); }

 private:
  std::set<WindowFormView*> views_;
};

class WindowFormView final : public TFormView {
 public:
  WindowFormView(WindowViewBackend& backend, TForm& form);
  ~WindowFormView() override;
  WindowFormView(const WindowFormView&) = delete;
  WindowFormView& operator=(const WindowFormView&) = delete;

  void ControlAdded(TControl& control) override;
  void ControlRemoved(TControl& control) override;
  void ControlChanged(TControl& control, TChange what) override;
  void FormChanged(TChange what) override;

  GtkWindow* Window() const { return GTK_WINDOW(window_); }
  bool Showing() const { return gtk_widget_get_visible(window_); }
  void Present(const std::string& startupId);

 private:
  static gboolean OnMap(GtkWidget*, GdkEvent*, gpointer self);
  static void OnActiveChanged(GObject*, GParamSpec*, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static void OnClicked(GtkButton*, gpointer control);
  void FocusFirstButton();
  // `built`: the control is whole (not in its constructor), and its text
  // may widen it.
  void ApplyBounds(TControl& control, GtkWidget* widget, bool built);
  void ApplyContent(TControl& control, GtkWidget* widget);

  WindowViewBackend& backend_;
  TForm& form_;
  GtkWidget* window_;
  GtkWidget* fixed_;
  std::map<TControl*, GtkWidget*> widgets_;
};

}  // namespace px::posix
