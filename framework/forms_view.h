// Views: what shows a form and its controls. The backend offers one kind
// of view for the whole program: a window when a display is there, standard
// error when there is none.
#pragma once

#include <memory>
#include <string>

#include "framework/forms.h"

namespace px {

// Shows one form. The form calls it for every change; the view reads the
// new values from the form and its controls, and reports the user's actions
// back (TButton::Click, TForm::Activate, TForm::CloseBoxClicked).
class TFormView {
 public:
  virtual ~TFormView() = default;
  virtual void ControlAdded(TControl& control) = 0;
  virtual void ControlRemoved(TControl& control) = 0;
  virtual void ControlChanged(TControl& control, TChange what) = 0;
  // Caption, Bounds (the client size) or Visible of the form itself.
  virtual void FormChanged(TChange what) = 0;
  // Someone can act on the window (read it, close it).
  virtual bool UserPresent() const { return true; }
};

class TViewBackend {
 public:
  virtual ~TViewBackend() = default;
  virtual std::unique_ptr<TFormView> CreateView(TForm& form) = 0;
  // The application has been minimised.
  virtual void ApplicationMinimized() {}
  // Shows the application's message boxes; installed as the application's
  // presenter when the backend is chosen.
  virtual void PresentMessage(const std::string& caption, const std::string& text) = 0;
};

// The program's view backend, chosen at its first use: a window when a
// display can be opened, standard error otherwise.
TViewBackend& ViewBackend();
// How the program wants its views, from its options.
struct TViewChoice {
  // Standard error even when a display is there (an unattended run).
  bool WithoutWindow = false;
  // The view on standard error writes every change of a form and its
  // controls (where the backend can; the tests read it).
  bool Trace = false;
  // The program's texts read right to left: the window is mirrored.
  bool RightToLeft = false;
  // The text of a message box's button where the view names it itself (GTK's
  // dialog); a system's own box names it in the system's language.
  std::string OkText = "OK";
};
// Sets the choice that ViewBackend() makes. Call it before the first form
// is created.
void ChooseViews(const TViewChoice& choice);
// The choice as it was made (the views read the direction and the texts).
const TViewChoice& ViewChoice();
// Replaces the backend for the forms created afterwards, and installs its
// message boxes and minimise hook (tests use a recording backend). The
// caller keeps ownership; null returns to the choice of ViewBackend().
void SetViewBackend(TViewBackend* backend);

// Why no window shows although a display is there and one was wanted (the
// window's module cannot be loaded); empty when the window shows, when none
// was wanted, or when there is no display (none named, or one that cannot
// be opened).
// Someone may then sit in front of the display: the run is not unattended
// for that. Known once the backend has been chosen (ViewBackend()).
const std::string& WindowFailure();

// Given by each platform's views: its own choice, made once at the first call
// and kept for the run.
TViewBackend& ChooseViewBackend(const TViewChoice& choice);

}  // namespace px
