// The application object on GLib's main loop: the message loop, pending
// message processing, the bounded wait for work, the end request, and the
// default message box on standard error.
#include "platform/posix/internal.h"

#include <glib-unix.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <utility>

namespace px {

namespace {

// Iterations of one DispatchPending at most: a source that is ready again
// after every dispatch (or a handler that keeps posting to itself) must not
// hold the caller for good; what is left is dispatched by the next call.
constexpr int kMaxIterations = 64;

// Runs loop iterations while they dispatch something. When nothing is
// pending this is one iteration, which is one poll() without waiting. What
// an iteration posts (a socket's notification, a timer's end of period) is
// delivered right after it, without waiting for the next poll().
bool DispatchPending() {
  posix::AttachQueueSource();
  bool dispatched = false;
  for (int i = 0; i < kMaxIterations && g_main_context_iteration(posix::Context(), FALSE); ++i) {
    dispatched = true;
    posix::DeliverQueued();
  }
  return dispatched;
}

// The loop's context (and its wake-up descriptor) exists from the start of
// the program, not from the first wait: what a program holds open does not
// change behind its back in the middle of a run.
[[maybe_unused]] GMainContext* const loopAtStart = g_main_context_default();

// Log-off and shutdown end a process with SIGHUP (its terminal or session
// goes) or SIGTERM (the system ends every process), Ctrl+C at a terminal
// with SIGINT. The run ends as when the user ends it: a download stops and
// what arrived of it goes, nothing new starts, and an installer that runs
// is left alone (it is not our child to end). Watched from the first run of
// the loop on, as the Windows backend watches the session's end; GLib
// delivers the signal as a source of the loop, so the end is asked for
// from the loop, never from a signal handler.
void WatchSessionEnd() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  static const std::pair<int, const char*> kSignals[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};
  for (const auto& watched : kSignals) {
    GSource* source = g_unix_signal_source_new(watched.first);
    g_source_set_callback(
        source,
        [](gpointer name) -> gboolean {
          TApplication& application = Application();
          if (application.SessionEnd.empty()) application.SessionEnd = static_cast<const char*>(name);
          application.Terminate();
          if (application.OnSessionEnd) application.OnSessionEnd();
          return G_SOURCE_CONTINUE;
        },
        const_cast<char*>(watched.second), nullptr);
    g_source_attach(source, posix::Context());
    g_source_unref(source);
  }
}

}  // namespace

void TApplication::Run() {
  WatchSessionEnd();
  posix::AttachQueueSource();
  posix::ListenForFront();
  while (!terminated_) {
    g_main_context_iteration(posix::Context(), TRUE);
    // What the iteration posted, without another poll().
    if (!terminated_) posix::DeliverQueued();
  }
  posix::StopListeningForFront();
}

void TApplication::ProcessMessages() { DispatchPending(); }

void TApplication::WaitForWork(int boundMs) {
  posix::AttachQueueSource();
  GSource* bound = nullptr;
  if (boundMs >= 0) {
    bound = g_timeout_source_new(static_cast<guint>(boundMs));
    g_source_set_callback(bound, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(bound, posix::Context());
  }
  // One iteration: what is pending (a queued message, a due timer, a ready
  // socket) is dispatched without sleeping; when nothing is, it sleeps in
  // poll() until something is, or the bound passes, and dispatches that.
  // This is the wait of every receive that found the socket empty, so it
  // costs one poll() and nothing more.
  g_main_context_iteration(posix::Context(), TRUE);
  if (bound) {
    g_source_destroy(bound);
    g_source_unref(bound);
  }
  // What the wake-up made ready for the queue (a socket event became a
  // queued notification, a period's end a due timer) is delivered before
  // returning, without another poll().
  posix::DeliverQueued();
}

void TApplication::Terminate() { posix::EnqueueQuit(); }

// Without a window the box's text goes to standard error, a line at a time.
void backend::PresentMessageBox(const std::string&, const std::string& text) {
  std::string out = WithLineFeeds(text);
  if (out.empty() || out.back() != '\n') out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace px
