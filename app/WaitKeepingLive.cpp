/*
 * Waits for a predicate in 20 ms slices, and between slices runs a callback with the mutex
 * released.
 */
#include "app/WaitKeepingLive.h"

#include <chrono>

namespace ftpmain {

void WaitKeepingLive(std::unique_lock<std::mutex>& Lock, std::condition_variable& Changed,
                     const std::function<bool()>& Done, const std::function<void()>& WhileWaiting) {
  // wait_for tests Done under the lock before it sleeps, so a Done that already holds returns at
  // once.
  while (!Changed.wait_for(Lock, std::chrono::milliseconds(20), Done)) {
    if (!WhileWaiting) continue;
    Lock.unlock();
    WhileWaiting();
    // Taken again before the next wait_for, which needs the lock held.
    Lock.lock();
  }
}

}  // namespace ftpmain
