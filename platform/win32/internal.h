// Shared state and helpers of the Win32 backend. Only backend files (and
// the framework's Win32 views) include this header; it brings in the system
// headers through the one door, system_headers.h. The test seams are in
// test_seams.h.
#pragma once

#include "platform/win32/system_headers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace px::win32 {

// ---- text (text.cpp): UTF-8 at the layer, UTF-16 at the system's calls

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
std::string Utf8(const wchar_t* wide, std::size_t length);
// The system's text for an error number (FormatMessage), without the line end.
std::string SystemErrorText(DWORD error);

// ---- windows and the loop (windows.cpp, application.cpp)

inline ::HWND Native(px::HWND window) { return reinterpret_cast<::HWND>(window); }
inline px::HWND Layer(::HWND window) { return reinterpret_cast<px::HWND>(window); }
::HINSTANCE Instance();
// A window of a class registered through the layer.
bool IsLayerWindow(::HWND window);

// Registers a window class of the backend's own and makes its one hidden
// window (message-only with kMessageParent as parent).
::HWND MakeBackendWindow(const wchar_t* className, ::WNDPROC procedure, ::DWORD exStyle, ::DWORD style, ::HWND parent);
// The backend's own message-only window. Socket notifications, lookup
// completions, the end request and the peek watch arrive here; it checks
// them against what is still alive before anything reaches a layer window.
::HWND Router();
// Messages the router knows.
constexpr UINT kQuitMessage = 0x8000;          // WM_APP: the end request, queued in order
constexpr UINT kLookupDoneMessage = 0x8001;    // a host lookup has ended
constexpr UINT kAddressLookupDoneMessage = 0x8002;  // a lookup of both families has ended
constexpr UINT kFirstSocketMessage = 0x8100;   // one number per socket registration ...
constexpr UINT kLastSocketMessage = 0xBFFF;    // ... cycled through this range
constexpr UINT_PTR kPeekWatchTimer = 1;

// Calls a layer window's procedure for a message taken from the queue; an
// escaped exception goes to the application's report. Marks that the loop
// has done some work.
void Deliver(px::HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Windows whose keys go through the dialog manager (IsDialogMessageW): Tab,
// Escape (IDCANCEL), Return (the default button) and Space on a focused
// button, as in a dialog. Registered by the view while the window lives.
void SetDialogKeys(::HWND window, bool on);
// Set by Deliver (and by anything else that is work for the layer); read
// and cleared by the loop to tell a real wake-up from the backend's own.
bool TakeWorkDone();
void NoteWorkDone();

// ---- sockets (async_select.cpp)

// The router's handling of a socket message; false when the message is not one.
bool RouteSocketMessage(UINT message, WPARAM wParam, LPARAM lParam);
void RoutePeekWatch();
void NoteReceive(SOCKET s, bool peek, int seen);
void ForgetSocket(SOCKET s);

// ---- host lookup (host_lookup.cpp)

void RouteLookupDone(WPARAM wParam, LPARAM lParam);
// The end of a lookup of both families (getaddrinfo on a worker thread).
void RouteAddressLookupDone(WPARAM wParam);

// ---- DLLs (dll_search.cpp)

// A DLL that is not a KnownDLL, loaded from System32 only (never from the
// program's own folder).
::HMODULE LoadSystemLibrary(const wchar_t* name);
// `call` set to the function `name` of `library`; null when either is
// missing.
template <typename Call>
void FindCall(::HMODULE library, const char* name, Call& call) {
  call = library ? reinterpret_cast<Call>(reinterpret_cast<void*>(::GetProcAddress(library, name))) : nullptr;
}
// FindCall for each pair of a name and its call that follows `library`;
// true when every one was found.
inline bool FindCalls(::HMODULE) { return true; }
template <typename Call, typename... Rest>
bool FindCalls(::HMODULE library, const char* name, Call& call, Rest&... rest) {
  FindCall(library, name, call);
  return FindCalls(library, rest...) && call != nullptr;
}
// InitCommonControlsEx of comctl32 6, which is loaded for it (not imported).
bool InitCommonControls(DWORD classes);

// ---- paths (long_paths.cpp)

// The form of a path that every file call takes, at any length: "\\?\"
// (or "\\?\UNC\") before the full path; a device's name as it is.
std::wstring SystemPath(const std::wstring& path);
std::wstring SystemPath(const std::string& utf8);
// The path as the user knows it, without that prefix.
std::wstring PlainPath(const std::wstring& path);
// The program declares itself longPathAware and the system has long paths
// enabled (RtlAreLongPathsEnabled): plain paths pass MAX_PATH.
bool LongPathsEnabled();
// How a program is started: CreateProcessW, or the shell's "runas" (the
// consent prompt), which never takes a path of MAX_PATH or more.
enum class StartRoad { Plain, Shell };
// The name under which a start gives the system `path` (a program, or a
// folder as its current directory), with `room` characters still to be
// added to it: the plain path when it fits MAX_PATH, else its short (8.3)
// form when that fits, else the plain path where the road takes long
// ones. Empty when the start cannot name it.
std::wstring StartPath(const std::wstring& path, StartRoad road, std::size_t room = 0);

// ---- files (files.cpp)

// Runs `attempt` (a system call that answers false with the last error
// set) again while the file is held for a moment, as a scanner or an
// indexer holds a new program (ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION,
// ERROR_ACCESS_DENIED of a file whose deletion is pending), for about a
// second in all. The last error stays set when it fails.
bool RetryWhileBusy(const std::function<bool()>& attempt);
// A folder has the name: its "access denied" is no held file's, and is not
// waited for.
bool IsFolder(const std::wstring& path);

// The SIDs of this program's token: the user, and the default owner of what
// it creates (the same for a plain user; BUILTIN\Administrators, usually,
// when it runs elevated or as SYSTEM).
struct TokenSids {
  std::unique_ptr<unsigned char[]> user;
  std::unique_ptr<unsigned char[]> owner;
  PSID User() const;
  PSID Owner() const;
};
TokenSids OurSids();
// `sid` owns what belongs to us: it is the token's user or default owner.
bool IsOurs(PSID sid, const TokenSids& ours);

// ---- the private folder (temp_dir.cpp)

// GetTempPath2W's type: looked up at run time, older systems lack it.
using TempPathCall = ::DWORD(WINAPI*)(::DWORD, LPWSTR);

// ---- processes (process.cpp, process_job.cpp, consent_prompt.cpp,
// process_descendants.cpp)

// The reason of a failed system call as the layer gives it, in errno.
void SetErrnoFrom(DWORD error);
// The same, with its Windows number and system text kept for ErrorText,
// after `what` (the file or folder it concerned) when one is given.
void SetErrnoFrom(DWORD error, const std::string& what);
// errno set to `value`, with `text` as its ErrorText (empty: the C
// library's text).
void SetErrno(int value, const std::string& text = std::string());
// CreateProcess with the system's error set when it fails.
bool StartProcess(const std::string& path, DWORD creationFlags, const TStartDetails& details,
                  PROCESS_INFORMATION& info);
// The job of a started process (process_job.cpp): put in one of its own
// where the system allows; done when no process of it is left but console
// hosts (true for a process without a job); forgotten when it is closed.
void JoinJob(::HANDLE process);
bool InJob(::HANDLE process);
bool JobDone(::HANDLE process);
void ForgetJob(::HANDLE process);
// The system's console host, which ends by itself once its console has no
// program left.
bool IsConsoleHost(ULONG_PTR processId);
// The shell's "runas" (consent_prompt.cpp): the consent prompt, then the
// elevated program, whose handle it answers. False with the system's error
// set, ERROR_CANCELLED when the user declined.
bool StartElevated(const std::wstring& application, const std::wstring& parameters, const std::wstring& directory,
                   ::HANDLE& process);
// The processes a started process outside a job started, and theirs
// (process_descendants.cpp): looked for while it runs, waited for, let go.
void FindDescendants(::HANDLE root);
bool DescendantsDone(::HANDLE root);
void ForgetDescendants(::HANDLE root);
// The loop's watch of a started process (WatchProcess); forgotten when the
// process is closed.
void AddProcessWatch(::HANDLE process, px::HWND window, UINT message);
void ForgetProcessWatch(::HANDLE process);

// ---- start-up (startup.cpp)

// backend.h: true when WSAStartup is in force, else 10093.
using backend::SocketsStarted;
// Sets the thread's last error and answers SOCKET_ERROR.
int Fail(int wsaError);

// ---- the private folder's base and its cleanup

// The folder below which the private folder goes, with its trailing
// backslash (temp_dir_base.cpp). False, with errno and its text set
// (SetErrno), when there is none that can be used: no temporary folder, a
// volume without access rules.
bool PrivateFolderBase(std::wstring& base);
// Removes whatever has the private folder's name, safely
// (temp_dir_cleanup.cpp). False, with errno and a text that names what is
// in the way, when something stays.
bool TakeBackPrivateFolder(const std::wstring& path, const TokenSids& ours);

// ---- standard error (console.cpp)

// When the program inherited none, the console of the process that started
// it, if any; `bytes` (UTF-8) written to `handle`, as characters when it is
// a console (WriteConsoleW).
void UseParentConsoleWhenNone();
void WriteTo(::HANDLE handle, const std::string& bytes);

// ---- log-off and shutdown (session.cpp)

// The hidden top-level window that is asked about log-off and shutdown,
// made when the loop first runs: the session's end ends the run as
// Terminate does.
::HWND SessionWindow();

}  // namespace px::win32
