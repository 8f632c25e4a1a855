// The form view of a program without a window: what the form's status bar
// and progress bar do becomes status lines (framework/status_lines.h).
// Nobody can act on it: UserPresent is false. Showing the form makes it
// the active one, as no window manager does it here.
#pragma once

#include "framework/forms_view.h"
#include "framework/status_lines.h"

namespace px {

class TStatusLinesFormView : public TFormView {
 public:
  TStatusLinesFormView(TStatusLines& lines, TForm& form) : lines_(lines), form_(form) {}
  // A run that ends at once (Cancel) still ends its last line.
  ~TStatusLinesFormView() override { lines_.Settle(); }

  bool UserPresent() const override { return false; }
  void ControlAdded(TControl&) override {}
  void ControlRemoved(TControl&) override {}
  void ControlChanged(TControl& control, TChange what) override;
  void FormChanged(TChange what) override;

 protected:
  TForm& Form() const { return form_; }

 private:
  TStatusLines& lines_;
  TForm& form_;
};

}  // namespace px
