// Which view backend the forms use, the same on every platform: a
// replacement (tests, a recording backend) wins; otherwise the platform's own
// choice. The backend in use shows the application's message boxes and takes
// its minimise hook.
#include "framework/forms_view.h"

#include "platform/application.h"

namespace px {

namespace {

TViewBackend* replacement = nullptr;
// Set by ChooseViews.
TViewChoice choice;
// The chosen backend's message boxes and minimise hook are installed at its
// first use, and again after a replacement has been withdrawn.
bool chosenInstalled = false;

void Install(TViewBackend* backend) {
  Application().SetMessageBoxPresenter(
      [backend](const std::string& caption, const std::string& text) { backend->PresentMessage(caption, text); });
  Application().OnMinimize = [backend] { backend->ApplicationMinimized(); };
}

}  // namespace

TViewBackend& ViewBackend() {
  if (replacement) return *replacement;
  TViewBackend& backend = ChooseViewBackend(choice);
  if (!chosenInstalled) {
    Install(&backend);
    chosenInstalled = true;
  }
  return backend;
}

void ChooseViews(const TViewChoice& wanted) { choice = wanted; }

const TViewChoice& ViewChoice() { return choice; }

void SetViewBackend(TViewBackend* backend) {
  replacement = backend;
  chosenInstalled = false;
  if (backend) {
    Install(backend);
  } else {
    // Nothing may keep pointing at the withdrawn backend.
    Application().SetMessageBoxPresenter(nullptr);
    Application().OnMinimize = nullptr;
  }
}

}  // namespace px
