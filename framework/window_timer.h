// The window-timer core under the framework's TTimer and the socket unit's
// TThreadTimer: a periodic system timer (identifier 1) on a hidden window of
// the timer's own, which runs exactly when the last update found an
// interval, Enabled and a handler. Each timer class keeps its own window
// (and window class), its own texts and its own window procedure; the rule
// and the state live here once.
#pragma once

#include <functional>

#include "framework/component.h"
#include "platform/types.h"

namespace px {

class WindowTimerCore {
 public:
  // `refusedText`: the message of the Exception raised when the platform
  // refuses the system timer.
  explicit WindowTimerCore(const char* refusedText) : refusedText_(refusedText) {}

  bool Enabled() const { return enabled_; }
  UINT Interval() const { return interval_; }
  const TNotifyEvent& OnTimer() const { return onTimer_; }
  // A system timer is running.
  bool Running() const { return running_; }

  // The setters of Enabled and Interval act only on a change; the setter of
  // OnTimer always updates. Each raises Exception(refusedText) when the
  // platform refuses the timer; the value stays stored.
  void SetEnabled(HWND window, bool value);
  void SetInterval(HWND window, UINT value);
  void SetOnTimer(HWND window, TNotifyEvent handler);
  // Kills the system timer (whether one runs or not) and starts it again
  // when it may run.
  void Update(HWND window);
  // Enabled false, stored directly, and the timer killed: for destruction.
  void Stop(HWND window);

  // Runs one tick. What it raises goes to the application's handler with
  // `sender` and no further: the timer keeps running, and nothing unwinds
  // into the message loop.
  static void Tick(TObject* sender, const std::function<void()>& tick);

 private:
  const char* refusedText_;
  UINT interval_ = 1000;
  TNotifyEvent onTimer_;
  bool enabled_ = true;
  bool running_ = false;
};

}  // namespace px
