// The Windows views: the native window and the unattended view on standard
// error.
#pragma once

#include <memory>
#include <string>

#include "framework/forms_view.h"

namespace px::win32 {

// The form as a native window: STATIC label, BUTTON, msctls_progress32 and
// a status bar with one simple text, at the form description's bounds
// (scaled to the screen's DPI). Message boxes are MessageBox: the text, one
// OK button, no icon.
class WindowViewBackend final : public TViewBackend {
 public:
  std::unique_ptr<TFormView> CreateView(TForm& form) override;
  void ApplicationMinimized() override {}
  void PresentMessage(const std::string& caption, const std::string& text) override;
};

// No window: status texts and messages go, a line each, to the inherited
// standard error handle, when there is one. Nobody can act on a window.
class StandardErrorViewBackend final : public TViewBackend {
 public:
  std::unique_ptr<TFormView> CreateView(TForm& form) override;
  void PresentMessage(const std::string& caption, const std::string& text) override;
  void WriteLine(const std::string& text);
};

}  // namespace px::win32
