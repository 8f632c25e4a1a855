#include "framework/status_lines_view.h"

namespace px {

void TStatusLinesFormView::ControlChanged(TControl& control, TChange what) {
  if (control.Kind() == TControl::TKind::StatusBar) {
    const auto& bar = static_cast<const TStatusBar&>(control);
    const bool shows = form_.Visible() && bar.Visible();
    // A bar that appears shows the last text written while it was hidden.
    if (shows && (what == TChange::Caption || (what == TChange::Visible && !bar.SimpleText().empty())))
      lines_.StatusText(bar.SimpleText());
  } else if (control.Kind() == TControl::TKind::ProgressBar && what == TChange::Position && form_.Visible()) {
    lines_.ProgressMoved();
  }
}

void TStatusLinesFormView::FormChanged(TChange what) {
  if (what != TChange::Visible) return;
  if (form_.Visible()) {
    // A form that appears shows the text its bar already has.
    for (TControl* control : form_.Controls()) {
      if (control->Kind() != TControl::TKind::StatusBar || !control->Visible()) continue;
      const auto* bar = static_cast<const TStatusBar*>(control);
      if (!bar->SimpleText().empty()) lines_.StatusText(bar->SimpleText());
    }
    form_.Activate();
  } else {
    lines_.Settle();
    form_.Deactivate();
  }
}

}  // namespace px
