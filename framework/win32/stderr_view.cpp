// The unattended view on Windows: what the window's status line would show,
// and every message, as lines on the inherited standard error handle.
#include "platform/win32/internal.h"

#include <cstdio>

#include "framework/status_lines_view.h"
#include "framework/win32/stderr_view.h"

namespace px::win32 {

namespace {

constexpr UINT kFlushMessage = WM_USER;

// The flush window's procedure; the backend is the window's owner. Nothing
// may unwind out of it: a line that cannot be made is lost, the run goes on.
LRESULT FlushProcedure(px::HWND window, UINT message, WPARAM, LPARAM) {
  if (message != kFlushMessage) return 0;
  if (auto* backend = MessageWindowOwner<StandardErrorViewBackend>(window)) try {
      backend->FlushArrived();
    } catch (...) {
    }
  return 0;
}

px::HWND CreateFlushWindow(StandardErrorViewBackend* backend) {
  static const WindowClass kFlushClass{"ftpPXStandardErrorFlush", FlushProcedure, sizeof(LONG_PTR)};
  return CreateMessageWindow(kFlushClass, backend);
}

}  // namespace

StandardErrorViewBackend::StandardErrorViewBackend() { win32::UseParentConsoleWhenNone(); }

StandardErrorViewBackend::~StandardErrorViewBackend() {
  DestroyMessageWindow(static_cast<px::HWND>(flushWindow_));
  lines_.Settle();
}

std::unique_ptr<TFormView> StandardErrorViewBackend::CreateView(TForm& form) {
  return std::make_unique<TStatusLinesFormView>(lines_, form);
}

// As a box would, it is answered at once; once the end has been asked
// for (and seen, after what waits has been dispatched) it is not shown.
void StandardErrorViewBackend::PresentMessage(const std::string&, const std::string& text) {
  Application().ProcessMessages();
  if (Application().Terminated()) return;
  // Always a line end of its own, as on Linux: a message that ends in a
  // line break shows an empty line after it.
  lines_.WriteLine(WithLineFeeds(text));
}

void StandardErrorViewBackend::FlushArrived() {
  flushPosted_ = false;
  lines_.Flush();
}

// To a console as its characters, to a file or a pipe as UTF-8.
void StandardErrorViewBackend::Write(const std::string& bytes) { WriteTo(::GetStdHandle(STD_ERROR_HANDLE), bytes); }

// A console counts as a terminal; a file, a pipe or no handle at all does
// not. Asked again whenever the handle has changed.
void StandardErrorViewBackend::Inspect() {
  ::HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == inspected_) return;
  inspected_ = error;
  ::DWORD mode = 0;
  console_ = error && error != ::kInvalidHandle && ::GetConsoleMode(error, &mode);
  // A console that does not take the terminal's erase sequence (one without
  // virtual terminal processing) has a shorter line padded with spaces.
  erases_ = console_ && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool StandardErrorViewBackend::Terminal() {
  Inspect();
  return console_;
}

bool StandardErrorViewBackend::ErasesLineEnd() {
  Inspect();
  return erases_;
}

void StandardErrorViewBackend::FlushLater() {
  if (flushPosted_) return;
  if (!flushWindow_) flushWindow_ = CreateFlushWindow(this);
  flushPosted_ = flushWindow_ && PostMessage(static_cast<px::HWND>(flushWindow_), kFlushMessage, 0, 0);
}

}  // namespace px::win32
