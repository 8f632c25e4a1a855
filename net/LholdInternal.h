// Helpers shared by the sources of unit Lhold; not part of its interface.
#pragma once

#include <utility>

#include "net/Lhold.h"
#include "platform/winsock.h"

namespace lhold::internal {

// The events every stream socket of a component reports (mask 61; FD_WRITE
// is not asked for).
constexpr long kNotifyEvents = px::FD_READ | px::FD_OOB | px::FD_ACCEPT | px::FD_CONNECT | px::FD_CLOSE;

// The most that passes through FIOBuffer at a time.
constexpr int kMaxChunk = 65536;

// A host lookup ended by the time-out or Cancel: "Host Lookup Timed Out",
// "Host Lookup Canceled". Connect passes it on to its caller, who sees an
// ESockError, while it swallows every other failure of the lookup.
class ELookupAbort final : public ESockError {
 public:
  using ESockError::ESockError;
};

// Has closing the socket reset the connection at once and drop unsent data
// (linger on, time 0).
void SetResetOnClose(px::SOCKET socket);

// Text of a Windows Sockets error number from the one table; null when the
// number has none.
const char* SocketErrorText(int code);

// Runs an action when the scope ends, however it ends (the guarded blocks
// that stop the time-out timer).
template <class Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() { action_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Action action_;
};

}  // namespace lhold::internal
