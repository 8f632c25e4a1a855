// The choice of the view backend on Windows: the native window, or, for an
// unattended run, standard error (when the program has one).
#include "platform/win32/internal.h"

#include "framework/forms_view.h"
#include "framework/win32/stderr_view.h"
#include "framework/win32/window_view.h"

namespace px {

TViewBackend& ChooseViewBackend(const TViewChoice& choice) {
  static TViewBackend* backend = [&choice] {
    if (choice.WithoutWindow) {
      static win32::StandardErrorViewBackend quiet;
      return static_cast<TViewBackend*>(&quiet);
    }
    static win32::WindowViewBackend window;
    return static_cast<TViewBackend*>(&window);
  }();
  return *backend;
}

// The window is part of the program here: a window that cannot be made
// fails the form's creation, which ends the run as one that could not start.
const std::string& WindowFailure() {
  static const std::string none;
  return none;
}

}  // namespace px
