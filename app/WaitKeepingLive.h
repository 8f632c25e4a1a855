// The wait of the program's thread for a helper thread that reads a large
// file (the digest, the signature check), with the window kept live.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace ftpmain {

// Waits on `Changed` under `Lock` until `Done` holds. Every 20 ms in
// between, `WhileWaiting` (when given) runs with the lock released: often
// enough that a window stays live, seldom enough to cost nothing.
void WaitKeepingLive(std::unique_lock<std::mutex>& Lock, std::condition_variable& Changed,
                     const std::function<bool()>& Done, const std::function<void()>& WhileWaiting);

}  // namespace ftpmain
