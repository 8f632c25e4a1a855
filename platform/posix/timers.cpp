// Window timers. A periodic GLib timeout per (window, id) only marks the
// timer due; the queue's source turns the mark into WM_TIMER when no posted
// message waits. A timer has at most one pending mark, so missed periods
// coalesce as they do on Windows.
#include "platform/posix/internal.h"
#include "platform/test_seams.h"

#include <deque>
#include <map>
#include <memory>
#include <utility>

namespace px {

namespace {

using TimerKey = std::pair<std::uintptr_t, UINT_PTR>;

struct TimerRecord {
  GSource* source = nullptr;
  bool due = false;
};

std::map<TimerKey, std::unique_ptr<TimerRecord>> timers;
// Due timers in the order their periods ended; entries of killed timers are
// skipped when taken.
std::deque<TimerKey> dueOrder;

TimerKey KeyOf(HWND window, UINT_PTR id) { return {reinterpret_cast<std::uintptr_t>(window), id}; }

gboolean PeriodEnded(gpointer data) {
  auto* key = static_cast<TimerKey*>(data);
  auto found = timers.find(*key);
  if (found != timers.end() && !found->second->due) {
    found->second->due = true;
    dueOrder.push_back(*key);
  }
  return G_SOURCE_CONTINUE;
}

void StopSource(TimerRecord& record) {
  if (!record.source) return;
  g_source_destroy(record.source);
  g_source_unref(record.source);
  record.source = nullptr;
}

}  // namespace

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds) {
  if constexpr (kTestSeams)
    if (refuseTimersSeam) return 0;
  if (!IsWindow(window)) return 0;
  posix::AttachQueueSource();
  TimerKey key = KeyOf(window, id);
  auto& record = timers[key];
  if (!record) record = std::make_unique<TimerRecord>();
  // Setting an existing timer again restarts its period.
  StopSource(*record);
  record->due = false;
  // Windows raises shorter periods to 10 ms (USER_TIMER_MINIMUM).
  record->source = g_timeout_source_new(milliseconds < 10 ? 10 : milliseconds);
  g_source_set_callback(record->source, PeriodEnded, new TimerKey(key), [](gpointer p) { delete static_cast<TimerKey*>(p); });
  g_source_attach(record->source, posix::Context());
  return id == 0 ? 1 : id;
}

bool KillTimer(HWND window, UINT_PTR id) {
  auto found = timers.find(KeyOf(window, id));
  if (found == timers.end()) return false;
  StopSource(*found->second);
  timers.erase(found);
  return true;
}

namespace posix {

void KillWindowTimers(HWND window) {
  auto key = reinterpret_cast<std::uintptr_t>(window);
  for (auto it = timers.lower_bound({key, 0}); it != timers.end() && it->first.first == key;) {
    StopSource(*it->second);
    it = timers.erase(it);
  }
}

bool AnyTimerDue() {
  while (!dueOrder.empty()) {
    auto found = timers.find(dueOrder.front());
    if (found != timers.end() && found->second->due) return true;
    dueOrder.pop_front();
  }
  return false;
}

bool TakeDueTimer(HWND& window, UINT_PTR& id) {
  if (!AnyTimerDue()) return false;
  TimerKey key = dueOrder.front();
  dueOrder.pop_front();
  timers.at(key)->due = false;
  window = reinterpret_cast<HWND>(key.first);
  id = key.second;
  return true;
}

}  // namespace posix
}  // namespace px
