// The unattended view on Windows: what the window's status line would show,
// and every message, a line each on the inherited standard error handle.
#include "platform/win32/win32.h"

#include "framework/win32/views.h"

namespace px::win32 {

namespace {

class StandardErrorFormView final : public TFormView {
 public:
  StandardErrorFormView(StandardErrorViewBackend& backend, TForm& form) : backend_(backend), form_(form) {}
  bool UserPresent() const override { return false; }
  void ControlAdded(TControl&) override {}
  void ControlRemoved(TControl&) override {}
  void ControlChanged(TControl& control, TChange what) override {
    if (control.Kind() != TControl::TKind::StatusBar) return;
    const auto& bar = static_cast<const TStatusBar&>(control);
    const bool shows = form_.Visible() && bar.Visible();
    if (shows && (what == TChange::Caption || (what == TChange::Visible && !bar.SimpleText().empty())))
      backend_.WriteLine(bar.SimpleText());
  }
  void FormChanged(TChange what) override {
    if (what != TChange::Visible) return;
    // Without a window, showing the form makes it the active one.
    if (form_.Visible()) {
      form_.Activate();
    } else {
      form_.Deactivate();
    }
  }

 private:
  StandardErrorViewBackend& backend_;
  TForm& form_;
};

}  // namespace

std::unique_ptr<TFormView> StandardErrorViewBackend::CreateView(TForm& form) {
  return std::make_unique<StandardErrorFormView>(*this, form);
}

// As a box would, it is answered at once; once the end has been asked
// for (and seen, after what waits has been dispatched) it is not shown.
void StandardErrorViewBackend::PresentMessage(const std::string&, const std::string& text) {
  Application().ProcessMessages();
  if (Application().Terminated()) return;
  WriteLine(WithLineFeeds(text));
}

void StandardErrorViewBackend::WriteLine(const std::string& text) {
  ::HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (!error || error == ::kInvalidHandle) return;
  // Always a line end of its own, as on Linux: a message that ends in a
  // line break shows an empty line after it.
  const std::string line = text + '\n';
  ::DWORD written = 0;
  ::WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace px::win32
