// The Windows view without a window, on standard error.
#pragma once

#include <memory>
#include <string>

#include "framework/forms_view.h"
#include "framework/status_lines.h"

namespace px::win32 {

// No window: status texts and messages go, a line each, to the inherited
// standard error handle, or to the console of the process that started the
// program when it inherited none, by the lines shared with the
// other platforms (framework/status_lines.h): progress reports update one
// line in place on a console, and go to a file or a pipe about once a
// second. A held status text is flushed by a message posted to a
// message-only window of its own. Nobody can act on a window.
class StandardErrorViewBackend final : public TViewBackend, private TStatusLineSink {
 public:
  StandardErrorViewBackend();
  ~StandardErrorViewBackend() override;
  StandardErrorViewBackend(const StandardErrorViewBackend&) = delete;
  StandardErrorViewBackend& operator=(const StandardErrorViewBackend&) = delete;

  std::unique_ptr<TFormView> CreateView(TForm& form) override;
  void PresentMessage(const std::string& caption, const std::string& text) override;

  // The flush that FlushLater posted has arrived.
  void FlushArrived();

 private:
  // The sink of the lines.
  void Write(const std::string& bytes) override;
  bool Terminal() override;
  bool ErasesLineEnd() override;
  void FlushLater() override;
  // What standard error is now: a console, and one that takes ESC [ K.
  void Inspect();

  void* flushWindow_ = nullptr;
  bool flushPosted_ = false;
  void* inspected_ = nullptr;
  bool console_ = false;
  bool erases_ = false;
  TStatusLines lines_{*this};
};

}  // namespace px::win32
