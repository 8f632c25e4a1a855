// The Windows view with a window.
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

}  // namespace px::win32
