// The choice of the view backend on Windows: the native window, or, for an
// unattended run, standard error (when the program has one).
#include "platform/win32/win32.h"

#include "framework/forms_view.h"
#include "framework/win32/views.h"

namespace px {

namespace {

TViewBackend* replacement = nullptr;
bool chosenInstalled = false;
bool withoutWindow = false;

void Install(TViewBackend* backend) {
  Application().SetMessageBoxPresenter(
      [backend](const std::string& caption, const std::string& text) { backend->PresentMessage(caption, text); });
  Application().OnMinimize = [backend] { backend->ApplicationMinimized(); };
}

TViewBackend& Chosen() {
  static TViewBackend* backend = [] {
    if (withoutWindow) {
      static win32::StandardErrorViewBackend quiet;
      return static_cast<TViewBackend*>(&quiet);
    }
    static win32::WindowViewBackend window;
    return static_cast<TViewBackend*>(&window);
  }();
  return *backend;
}

}  // namespace

TViewBackend& ViewBackend() {
  if (replacement) return *replacement;
  TViewBackend& backend = Chosen();
  if (!chosenInstalled) {
    Install(&backend);
    chosenInstalled = true;
  }
  return backend;
}

void UseViewWithoutWindow() { withoutWindow = true; }

void SetViewBackend(TViewBackend* backend) {
  replacement = backend;
  chosenInstalled = false;
  if (backend) {
    Install(backend);
  } else {
    Application().SetMessageBoxPresenter(nullptr);
    Application().OnMinimize = nullptr;
  }
}

}  // namespace px
