// The choice of the view backend on Windows: the native window, or, for an
// unattended run, standard error (when the program has one).
#include "platform/win32/win32.h"

#include "framework/forms_view.h"
#include "framework/win32/views.h"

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

}  // namespace px
