// The view of a program without a display: the window's visible texts go
// to an output stream (standard error) and message boxes are answered at
// once. This is ftpPX's unattended mode.
//
// What a window would show is written: the status bar's text while the form
// and the bar are visible, and message boxes (their text, each CR written as
// a line break), by the lines shared with the other platforms
// (framework/status_lines.h): progress updates one line in place on a
// terminal, and goes to a file or a pipe about once a second.
// A held status text is flushed when the loop is idle.
//
// With tracing on (TViewChoice::Trace, which the program sets from
// FTPPX_TRACE_VIEW=1), every change of a form or control is written as
// well, as a line starting with "[view] ".
//
// Nobody can close the window: one that a failed handler leaves on screen
// is closed after the report (TFormView::UserPresent).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "framework/forms_view.h"
#include "framework/status_lines.h"
#include "framework/status_lines_view.h"

namespace px::posix {

class HeadlessViewBackend final : public TViewBackend, private TStatusLineSink {
 public:
  HeadlessViewBackend(std::FILE* out, bool terminal, bool trace);
  ~HeadlessViewBackend() override;
  HeadlessViewBackend(const HeadlessViewBackend&) = delete;
  HeadlessViewBackend& operator=(const HeadlessViewBackend&) = delete;

  std::unique_ptr<TFormView> CreateView(TForm& form) override;
  void ApplicationMinimized() override;
  void PresentMessage(const std::string& caption, const std::string& text) override;

  // Called by the views.
  TStatusLines& Lines() { return lines_; }
  void Trace(const std::string& line);

 private:
  // The sink of the lines.
  void Write(const std::string& bytes) override;
  bool Terminal() override { return terminal_; }
  void FlushLater() override;

  std::FILE* out_;
  bool terminal_;
  bool trace_;
  unsigned idleSource_ = 0;
  TStatusLines lines_{*this};
};

}  // namespace px::posix
