// Shared state and helpers of the POSIX backend. Only backend files include
// this header; it brings in the system headers first and then removes the C
// library's byte-order macros, so that they cannot rewrite the layer's own
// htons/ntohs.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#undef htons
#undef ntohs
#undef htonl
#undef ntohl

#include <cstdint>
#include <functional>

#include "platform/application.h"
#include "platform/backend.h"
#include "platform/system.h"
#include "platform/types.h"
#include "platform/window.h"
#include "platform/winsock.h"

namespace px::posix {

// The one loop context: GLib's default, shared with GTK.
inline GMainContext* Context() { return g_main_context_default(); }

// ---- message queue (message_queue.cpp)

// A posted message. Socket notifications carry the serial number of their
// socket's registration, so that closing the socket can take them back.
struct QueuedMessage {
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::uint64_t socketSerial = 0;
  bool quit = false;
};

void EnqueueMessage(const QueuedMessage& message);
// The end request of the application, queued behind what waits already.
void EnqueueQuit();
void DropMessagesFor(HWND window);
void DropSocketMessages(std::uint64_t socketSerial);
// True when a notification of that socket and event waits in the queue.
bool IsQueued(std::uint64_t socketSerial, long event);
// Creates the queue's source on first use.
void AttachQueueSource();
// Hands out what the queue's source would (the messages waiting now, or a
// due timer's WM_TIMER), without a loop iteration and so without a poll();
// false when nothing waited.
bool DeliverQueued();

// ---- windows (windows.cpp)

// Calls the window's procedure for a message taken from the queue. An
// exception that escapes it goes to the application's report and no further.
void DeliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- timers (timers.cpp)

void KillWindowTimers(HWND window);
bool AnyTimerDue();
// Takes the oldest due timer; false when none is due.
bool TakeDueTimer(HWND& window, UINT_PTR& id);

// ---- errors (errors.cpp): the one translation into Windows Sockets numbers

int WsaErrorFromErrno(int errnoValue);
int WsaErrorFromAddrInfo(int eaiValue);
// Sets the thread's last error and answers SOCKET_ERROR.
int Fail(int wsaError);
int FailFromErrno(int errnoValue);

// ---- addresses (addresses.cpp)

// The system's form of an address of either family.
struct SystemAddress {
  ::sockaddr_storage storage{};
  socklen_t length = 0;
  const ::sockaddr* get() const { return reinterpret_cast<const ::sockaddr*>(&storage); }
  ::sockaddr* get() { return reinterpret_cast<::sockaddr*>(&storage); }
};

// Both set the last error and answer false for a bad length or family.
bool ToSystemAddress(const px::sockaddr* name, int namelen, SystemAddress& out);
bool FromSystemAddress(const SystemAddress& in, px::sockaddr* out, int* outlen);
// The layer's form of a system address (IPv4 or IPv6); false for another family.
bool ToLayerAddress(const ::sockaddr* in, px::SOCKADDR_INET& out);
// Whether the address is the any-address or has port 0 (Windows refuses
// to connect those; Linux would connect them to this host).
bool IsUnconnectable(const SystemAddress& address);

// ---- start-up (startup.cpp)

// backend.h: true when WSAStartup is in force, else 10093.
using backend::SocketsStarted;

// ---- asynchronous selection (async_select.cpp)

// Hooks by which the socket calls keep the notification rules.
// `seen`: what the receive answered (bytes, 0 or SOCKET_ERROR) when asked
// for `requested` bytes.
void NoteReceive(int fd, bool peek, int seen, int requested);
void NoteAccept(int fd);
void NoteListen(int fd);
void NoteSendBlocked(int fd);
// True once WSAAsyncSelect has been called for the socket, which made it
// non-blocking: its connect answers 10035 and reports through FD_CONNECT.
bool IsRegistered(int fd);
void NoteConnectStarted(int fd);
void PostConnectResult(int fd, int wsaError);
// The error of the peer's close (10054 for a reset) seen while watching the
// socket, answered by the receive that finds the end of the stream, as
// Windows does; 0 if none.
int StoredReceiveError(int fd);
void ForgetSocket(int fd);

// ---- files (files.cpp, process.cpp, program.cpp)

// The descriptor behind a FileHandle of this backend.
inline int Descriptor(FileHandle file) { return static_cast<int>(static_cast<std::intptr_t>(file)); }

// Opens the name itself, never through a link, without waiting for a
// FIFO's other end, and keeps it only when it is a regular file that
// `refuse` lets through (0; else the errno of its refusal). Answers the
// descriptor, or -1 with errno the reason (EINVAL: a FIFO, a device, a
// folder). `flags` are open's, to which the rest is added (the descriptor
// stays non-blocking). files.cpp.
int OpenRegularFile(const std::string& path, int flags, mode_t mode, const std::function<int(int fd, const struct stat&)>& refuse);

// ---- the run (program.cpp, front_channel.cpp)

// The user's private folder, opened (ours, a folder, no link followed, as
// GetTempPath checks it), or -1.
int OpenPrivateFolder();
// The private folder whose lock this process holds; -1 while it holds none.
int RunLockFolder();
// While the loop runs, a run that holds the lock and has something to
// bring forward (Application().OnBringToFront) serves the requests of a
// second run of its user; the channel goes when the loop ends.
void ListenForFront();
void StopListeningForFront();

}  // namespace px::posix
