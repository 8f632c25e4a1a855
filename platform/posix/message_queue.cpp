// The thread's message queue: one FIFO of posted messages, drained by one
// GLib source. WM_TIMER is made from a due timer only when no posted message
// waits, as Windows does.
#include "platform/posix/internal.h"

#include <algorithm>
#include <deque>

namespace px::posix {

namespace {

std::deque<QueuedMessage> queue;
GSource* queueSource = nullptr;

bool HasWork() { return !queue.empty() || AnyTimerDue(); }

gboolean Prepare(GSource*, gint* timeout) {
  *timeout = -1;
  return HasWork();
}

gboolean Check(GSource*) { return HasWork(); }

// Hands out the messages that were waiting when the dispatch began, in
// order; those posted meanwhile wait for the next dispatch, so that sockets,
// timers and window input get their turn in between. The source may recurse:
// a handler that waits processes messages itself, and pops from the front
// like this loop does.
void Deliver() {
  for (std::size_t budget = queue.size(); budget > 0 && !queue.empty(); --budget) {
    QueuedMessage message = queue.front();
    queue.pop_front();
    if (message.quit) {
      Application().MarkTerminated();
      continue;
    }
    DeliverMessage(message.window, message.message, message.wParam, message.lParam);
  }
  if (queue.empty()) {
    HWND window = nullptr;
    UINT_PTR id = 0;
    if (TakeDueTimer(window, id)) DeliverMessage(window, WM_TIMER, id, 0);
  }
}

gboolean Dispatch(GSource*, GSourceFunc, gpointer) {
  Deliver();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs queueFuncs = {Prepare, Check, Dispatch, nullptr, nullptr, nullptr};

}  // namespace

void AttachQueueSource() {
  if (queueSource) return;
  queueSource = g_source_new(&queueFuncs, sizeof(GSource));
  g_source_set_can_recurse(queueSource, TRUE);
  g_source_set_name(queueSource, "ftpPX message queue");
  g_source_attach(queueSource, Context());
}

bool DeliverQueued() {
  if (!HasWork()) return false;
  Deliver();
  return true;
}

void EnqueueMessage(const QueuedMessage& message) {
  AttachQueueSource();
  queue.push_back(message);
}

void EnqueueQuit() {
  QueuedMessage quit;
  quit.quit = true;
  EnqueueMessage(quit);
}

void DropMessagesFor(HWND window) {
  std::erase_if(queue, [window](const QueuedMessage& m) { return !m.quit && m.window == window; });
}

void DropSocketMessages(std::uint64_t socketSerial) {
  if (socketSerial == 0) return;
  std::erase_if(queue, [socketSerial](const QueuedMessage& m) { return m.socketSerial == socketSerial; });
}

bool IsQueued(std::uint64_t socketSerial, long event) {
  return std::any_of(queue.begin(), queue.end(), [=](const QueuedMessage& m) {
    return m.socketSerial == socketSerial && LOWORD(m.lParam) == event;
  });
}

}  // namespace px::posix
