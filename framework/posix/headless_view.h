// The view of a program without a display: the window's visible texts go
// to an output stream (standard error) and message boxes are answered at
// once. This is ftpPX's unattended mode.
//
// What a window would show is written: the status bar's text while the form
// and the bar are visible, one a line; a text that a progress bar position
// follows (a progress report) updates one line in place on a terminal. To a
// file or a pipe, progress reports go as lines, at most about one a second
// and the last one of a run of them at its end.
// Message boxes: their text, each CR written as a line break.
//
// With tracing on (FTPPX_TRACE_VIEW=1), every change of a form or control
// is written as well, as a line starting with "[view] ".
//
// Nobody can close the window: one that a failed handler leaves on screen
// is closed after the report (TFormView::UserPresent).
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "framework/forms_view.h"

namespace px::posix {

class HeadlessViewBackend final : public TViewBackend {
 public:
  HeadlessViewBackend(std::FILE* out, bool terminal, bool trace);
  ~HeadlessViewBackend() override;
  HeadlessViewBackend(const HeadlessViewBackend&) = delete;
  HeadlessViewBackend& operator=(const HeadlessViewBackend&) = delete;

  std::unique_ptr<TFormView> CreateView(TForm& form) override;
  void ApplicationMinimized() override;
  void PresentMessage(const std::string& caption, const std::string& text) override;

  // Called by the views.
  void StatusText(const std::string& text);
  void ProgressMoved();
  void Trace(const std::string& line);
  // Ends an open progress line and writes a held status text.
  void Settle();

 private:
  // Writes a progress report not written yet and the held status text.
  void WriteHeld();
  void WriteLine(const std::string& text);
  void WriteProgress(const std::string& text);
  void ScheduleFlush();
  void Write(const std::string& bytes);

  std::FILE* out_;
  bool terminal_;
  bool trace_;
  // On a terminal a status text is held until it is known whether a
  // progress position follows it; it is written then, or when the loop is
  // idle.
  std::optional<std::string> held_;
  bool progressLineOpen_ = false;
  unsigned idleSource_ = 0;
  // Not on a terminal: the latest progress report not written yet, and
  // when one was last written.
  std::optional<std::string> unwrittenProgress_;
  std::chrono::steady_clock::time_point progressWritten_{};
};

}  // namespace px::posix
