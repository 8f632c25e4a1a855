// The application object on GLib's main loop: the message loop, pending
// message processing, the bounded wait for work, and the plain message box.
#include "platform/posix/internal.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace px {

namespace {

// Iterations of one DispatchPending at most: a source that is ready again
// after every dispatch (or a handler that keeps posting to itself) must not
// hold the caller for good; what is left is dispatched by the next call.
constexpr int kMaxIterations = 64;

// Runs loop iterations while they dispatch something. When nothing is
// pending this is one iteration, which is one poll() without waiting.
bool DispatchPending() {
  posix::AttachQueueSource();
  bool dispatched = false;
  for (int i = 0; i < kMaxIterations && g_main_context_iteration(posix::Context(), FALSE); ++i) dispatched = true;
  return dispatched;
}

// Writes the text to standard error; each CR (or CR LF) becomes a line break.
void PresentOnStandardError(const std::string&, const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  if (out.empty() || out.back() != '\n') out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

// The loop's context (and its wake-up descriptor) exists from the start of
// the program, not from the first wait: what a program holds open does not
// change behind its back in the middle of a run.
[[maybe_unused]] GMainContext* const loopAtStart = g_main_context_default();

}  // namespace

TApplication& Application() {
  static TApplication application;
  return application;
}

void TApplication::Initialize(int argc, char** argv) {
  if (argc < 1 || !argv || !argv[0]) return;
  std::string name = argv[0];
  std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  Title = name;
}

void TApplication::Run() {
  posix::AttachQueueSource();
  while (!terminated_) g_main_context_iteration(posix::Context(), TRUE);
}

void TApplication::ProcessMessages() { DispatchPending(); }

void TApplication::WaitForWork(int boundMs) {
  if (DispatchPending()) return;
  GSource* bound = nullptr;
  if (boundMs >= 0) {
    bound = g_timeout_source_new(static_cast<guint>(boundMs));
    g_source_set_callback(bound, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(bound, posix::Context());
  }
  // Blocks in poll() until some source is ready, then dispatches it.
  g_main_context_iteration(posix::Context(), TRUE);
  if (bound) {
    g_source_destroy(bound);
    g_source_unref(bound);
  }
  // What the wake-up made ready (a due timer becomes WM_TIMER, a socket event
  // becomes a queued notification) is dispatched before returning.
  DispatchPending();
}

void TApplication::Terminate() { posix::EnqueueQuit(); }

void TApplication::Minimize() {
  minimized_ = true;
  if (OnMinimize) OnMinimize();
}

void TApplication::HandleException(TObject* sender, const std::exception& error) {
  if (OnException) {
    OnException(sender, error);
    return;
  }
  MessageBox(error.what());
}

void TApplication::MessageBox(const std::string& text) {
  if (terminated_) return;
  if (presenter_) {
    presenter_(Title, text);
  } else {
    PresentOnStandardError(Title, text);
  }
}

void TApplication::SetMessageBoxPresenter(MessageBoxPresenter presenter) { presenter_ = std::move(presenter); }

void Sleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace px
