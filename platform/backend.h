// A backend's whole contract: every function a backend (posix/, win32/)
// defines, grouped by the portable header it serves, and the portable
// pieces a backend calls. The test seams are not part of it: they are
// platform/test_seams.h's, built into the layer's seam build alone. The rules written once (message windows, the
// refusals of WSAAsyncSelect, WSAAsyncGetHostByName and ReceiveFrom, the
// file stream's remove-then-create rule, the host entry layout, the
// application's title, report and message box) live in the portable
// sources beside this header and reach the system only through the hooks
// below. Only the layer's own sources include this header; components see
// none of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/types.h"
#include "platform/winsock.h"

namespace px::backend {

// ---- window.h
//
// Defined by the backend as declared there: GetClassInfo, RegisterClass,
// CreateHiddenWindow, DestroyWindow, IsWindow, GetWindowLongPtr,
// SetWindowLongPtr, PostMessage, SendMessage, DefWindowProc, SetTimer,
// KillTimer. Portable (message_window.cpp): CreateMessageWindow,
// DestroyMessageWindow.

// Calls a window procedure for a message the backend dispatches. An exception
// that escapes the procedure goes to the application's report and no further:
// nothing may unwind through the system's frames of the message loop.
// Portable (application.cpp); the backend calls it.
LRESULT CallWindowProcedure(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- winsock.h
//
// Defined by the backend as declared there: WSAStartup, WSACleanup,
// WSAGetLastError, WSASetLastError, socket, closesocket, setsockopt,
// connect, send, recv, bind, listen, accept, getsockname, inet_addr,
// inet_ntoa. Portable: WSAAsyncSelect (async_select.cpp),
// WSAAsyncGetHostByName and WSACancelAsyncRequest (host_lookup.cpp), over
// the hooks below.

// True when WSAStartup is in force; otherwise sets 10093 and answers false.
bool SocketsStarted();

// Registers the socket for `events` as WSAAsyncSelect says; the window,
// when events are asked for, exists. Answers 0, or SOCKET_ERROR with the
// last error set.
int AsyncSelect(SOCKET s, HWND window, UINT message, long events);

// A lookup that WSAAsyncGetHostByName has let through: the name is not
// null, the buffer is there and the window exists.
struct HostLookupRequest {
  HWND window;
  UINT message;
  const char* name;
  char* buffer;
  int bufferLength;
  // Set by WSAAsyncGetHostAddresses: both families are asked for and this
  // record receives them. Null: IPv4 alone, as WSAAsyncGetHostByName.
  HOSTADDRESSES* all = nullptr;
};

// Starts the lookup and answers its handle (never 0), or 0 with the last
// error set. With `error` not 0 the system is not asked: the lookup ends
// with that error, posted as any end is. The end goes through
// FinishHostLookup, on the window's thread, and only while the lookup has
// not been called off and the window exists.
HANDLE StartHostLookup(const HostLookupRequest& request, int error);

// Calls off a lookup under way so that its end is never posted and its
// buffer never written; false when the handle names none.
bool CancelHostLookup(HANDLE task);

// Finishes a WSAAsyncGetHostByName for its caller, whose window still exists.
// When `error` is 0 the answer goes into the caller's buffer: a hostent
// followed by everything it points to (no aliases; `addresses` in network
// order, 4 bytes each); an answer that does not fit writes nothing and makes
// the error 10055. Answers the completion message's lParam: the length
// (at most 0xFFFF) in the low word, the error in the high word.
// Portable (host_lookup.cpp); the backend calls it.
LPARAM FinishHostLookup(int error, const std::string& officialName, const std::vector<std::uint32_t>& addresses,
                        char* buffer, int bufferLength);

// The same for WSAAsyncGetHostAddresses: `found` holds the addresses of both
// families in the system's order (ports 0). The hostent gets the IPv4 ones;
// `all` the first eight after InterleaveFamilies. 11004 when none is found.
LPARAM FinishAddressLookup(int error, const std::string& officialName, const std::vector<SOCKADDR_INET>& found,
                           const HostLookupRequest& request);

// RFC 8305's order: the first address's family first, then the families in
// turn, each keeping the system's order; duplicates dropped.
// Portable (host_lookup.cpp).
std::vector<SOCKADDR_INET> InterleaveFamilies(const std::vector<SOCKADDR_INET>& inSystemOrder);

// ---- program.h
//
// Defined by the backend as declared there (program.cpp; on POSIX
// BringRunToFront in front_channel.cpp): ProgramCommandLine,
// ShowProgramText, OpenLogFile, AppendToFile, TakeRunLock, BringRunToFront,
// NobodyInFront.

// ---- system.h
//
// Defined by the backend as declared there: ErrorText and
// WriteStandardError (on POSIX in errors.cpp; on Windows in text.cpp and
// console.cpp), CreateProcess,
// GetExitCodeProcess, ProcessEnded, WatchProcess, CloseProcess,
// MakeOwnerExecutable (both),
// OpenFileForReading, OpenFileToRun, ReadFile, GetFileSize, SameFile,
// CloseFile, CreateProcessFromFile (both), FileExists, DeleteFile,
// GetTempPath.
// TFileStream is portable (file_stream.cpp) over the hooks below; the
// backend defines StreamFile and StreamFileDeleter.

// Removes whatever has the name, without following a link; failures are
// not reported (CreateFileExclusively then fails with its own reason).
void RemoveName(const std::string& path);

// Creates the file for writing, exclusively (never through anything at the
// name), readable and writable by its owner alone. Null, with the system's
// text in `reason`, when it cannot be created.
StreamFilePtr CreateFileExclusively(const std::string& path, std::string& reason);

// Writes all of it; EWriteError ("Stream write error. " and the system's
// text) when that fails.
void WriteToFile(StreamFile& file, const void* data, std::size_t count);

// Moves the file's position to `offset`; EWriteError when that fails.
void SeekFile(StreamFile& file, std::uint64_t offset);

// ReceiveFrom after its checks: sockets are started and 0 < maxBytes.
int ReceiveIntoFile(StreamFile& file, SOCKET s, int maxBytes);

// ---- signature.h
//
// Defined by the backend as declared there: CheckFileSignature (signature.cpp;
// on POSIX it answers SignatureState::NotAvailable).

// ---- utility.h

// Opens a file, named in UTF-8, to read its bytes (fopen "rb"); nullptr with
// errno set when it cannot. On Windows the name reaches the system as UTF-16,
// whatever the process code page. TStringList::LoadFromFile reads through it.
std::FILE* OpenForReading(const std::string& fileName);

// ---- digest.h
//
// Defined by the backend: TSha256::Impl, the constructor, the destructor,
// Update and HexDigest.

// ---- application.h: the loop
//
// Defined by the backend: TApplication::Run, ProcessMessages, WaitForWork
// and Terminate. Portable (application.cpp): Initialize, WaitUntil,
// Minimize, HandleException, MessageBox, SetMessageBoxPresenter, Sleep,
// WithLineFeeds.

// Shows a message box when no presenter has been set: the backend's own
// (standard error on POSIX, MessageBox on Windows). The portable caller has
// already checked the end request.
void PresentMessageBox(const std::string& caption, const std::string& text);

}  // namespace px::backend
