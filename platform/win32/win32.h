// The Win32 backend's one door to the system headers. <winsock2.h> and
// <windows.h> define many of the layer's names as macros: constants
// (FD_READ, WSAE*, INVALID_SOCKET, WM_TIMER, LOWORD, STILL_ACTIVE) and the
// A/W switches (PostMessage, SendMessage, DeleteFile, CreateProcess,
// GetTempPath, RegisterClass, MessageBox, ...). This header includes the
// system headers, removes those macros, and only then includes the layer's
// headers; every backend file includes it first and nothing else of the
// system's. In backend code the layer's names are px::..., the system's
// ::...W (always the wide calls: the layer's text is UTF-8, converted here).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
// clang-format on

// A/W switches that share a name with the layer's calls.
#undef PostMessage
#undef SendMessage
#undef DefWindowProc
#undef RegisterClass
#undef GetClassInfo
#undef GetWindowLongPtr
#undef SetWindowLongPtr
#undef CreateProcess
#undef DeleteFile
#undef GetTempPath
#undef MessageBox
#undef CreateWindow
#undef GetMessage
#undef DispatchMessage
#undef PeekMessage
// Constants and helpers the layer defines with the same numbers.
#undef WM_NULL
#undef WM_ACTIVATEAPP
#undef WM_TIMER
#undef WM_USER
#undef LOWORD
#undef HIWORD
#undef MAKELPARAM
#undef STILL_ACTIVE
#undef NORMAL_PRIORITY_CLASS
#undef INVALID_SOCKET
#undef SOCKET_ERROR
#undef FD_READ
#undef FD_WRITE
#undef FD_OOB
#undef FD_ACCEPT
#undef FD_CONNECT
#undef FD_CLOSE
#undef WSADESCRIPTION_LEN
#undef WSASYS_STATUS_LEN
#undef h_addr
#undef s_addr
#undef WSAEINTR
#undef WSAEBADF
#undef WSAEACCES
#undef WSAEFAULT
#undef WSAEINVAL
#undef WSAEMFILE
#undef WSAEWOULDBLOCK
#undef WSAEINPROGRESS
#undef WSAEALREADY
#undef WSAENOTSOCK
#undef WSAEDESTADDRREQ
#undef WSAEMSGSIZE
#undef WSAEPROTOTYPE
#undef WSAENOPROTOOPT
#undef WSAEPROTONOSUPPORT
#undef WSAESOCKTNOSUPPORT
#undef WSAEOPNOTSUPP
#undef WSAEPFNOSUPPORT
#undef WSAEAFNOSUPPORT
#undef WSAEADDRINUSE
#undef WSAEADDRNOTAVAIL
#undef WSAENETDOWN
#undef WSAENETUNREACH
#undef WSAENETRESET
#undef WSAECONNABORTED
#undef WSAECONNRESET
#undef WSAENOBUFS
#undef WSAEISCONN
#undef WSAENOTCONN
#undef WSAESHUTDOWN
#undef WSAETOOMANYREFS
#undef WSAETIMEDOUT
#undef WSAECONNREFUSED
#undef WSAELOOP
#undef WSAENAMETOOLONG
#undef WSAEHOSTDOWN
#undef WSAEHOSTUNREACH
#undef WSAENOTEMPTY
#undef WSAEPROCLIM
#undef WSAEUSERS
#undef WSAEDQUOT
#undef WSAESTALE
#undef WSAEREMOTE
#undef WSASYSNOTREADY
#undef WSAVERNOTSUPPORTED
#undef WSANOTINITIALISED
#undef WSAHOST_NOT_FOUND
#undef WSATRY_AGAIN
#undef WSANO_RECOVERY
#undef WSANO_DATA
// Words of other headers that the framework uses as names.
#undef DELETE
#undef ERROR
#undef IN
#undef OUT
#undef interface
#undef near
#undef far

// Macros that name HWND or HANDLE would mean the layer's types inside
// namespace px: taken here, outside it.
inline ::HWND const kMessageParent = HWND_MESSAGE;
inline ::HANDLE const kInvalidHandle = INVALID_HANDLE_VALUE;

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/backend.h"
#include "platform/system.h"
#include "platform/types.h"
#include "platform/window.h"
#include "platform/winsock.h"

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

// The backend's own message-only window. Socket notifications, lookup
// completions, the end request and the peek watch arrive here; it checks
// them against what is still alive before anything reaches a layer window.
::HWND Router();
// Messages the router knows.
constexpr UINT kQuitMessage = 0x8000;          // WM_APP: the end request, queued in order
constexpr UINT kLookupDoneMessage = 0x8001;    // a host lookup has ended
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

// ---- DLLs (dll_search.cpp)

// A DLL that is not a KnownDLL, loaded from System32 only (never from the
// program's own folder).
::HMODULE LoadSystemLibrary(const wchar_t* name);
// InitCommonControlsEx of comctl32 6, which is loaded for it (not imported).
bool InitCommonControls(DWORD classes);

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
// A seam for the test programs: the token's user and default owner as an
// elevated run has them on Windows, where the two differ. Wine's tokens
// have the user as default owner, and Wine makes every file the user's
// whatever owner it is given. Null: the token's own.
struct TokenSeam {
  PSID user = nullptr;
  PSID owner = nullptr;
};
extern TokenSeam tokenSeam;

// ---- the private folder (temp_dir.cpp)

// For the test programs: the security descriptor (self-relative) that the
// last private folder was made with. Wine keeps no DACL of a folder (it
// derives one from the Unix mode), so there the tests read this one back.
extern std::vector<unsigned char> privateFolderSeam;

// ---- processes (process.cpp)

// The reason of a failed system call as the layer gives it, in errno; its
// Windows number and system text are kept for ErrorText, after `what` (the
// file or folder it concerned) when one is given.
void SetErrnoFrom(DWORD error);
void SetErrnoFrom(DWORD error, const std::string& what);
// errno set to `value`, with `text` as its ErrorText (empty: the C
// library's text).
void SetErrno(int value, const std::string& text = std::string());
// CreateProcess with the system's error set when it fails.
bool StartProcess(const std::string& path, DWORD creationFlags, PROCESS_INFORMATION& info);
// The loop's watch of a started process (WatchProcess); forgotten when the
// process is closed.
void AddProcessWatch(::HANDLE process, px::HWND window, UINT message);
void ForgetProcessWatch(::HANDLE process);

// A seam for the test programs and the test build: Wine runs every program
// elevated, so it never answers ERROR_ELEVATION_REQUIRED, and it has no
// consent prompt to decline. Set, the first CreateProcessW of a start
// answers 740 as Windows does for a program that asks for administrator
// rights, and ShellExecuteExW answers the given error instead of starting.
// It also records what the start asked of the shell.
struct StartSeam {
  bool elevationRequired = false;
  // Not 0: CreateProcessW answers this error (a start that AppLocker (1260)
  // or Defender (225) blocks).
  DWORD createProcessError = 0;
  DWORD shellExecuteError = 0;
  int createProcessCalls = 0;
  int shellExecuteCalls = 0;
  ULONG shellExecuteMask = 0;
  std::wstring shellExecuteVerb;
  // Called on the shell call's own thread while the consent prompt would
  // be up (before ShellExecuteExW).
  std::function<void()> duringPrompt;
  // The started process is put in no job, as an elevated one started
  // through the consent prompt cannot be by a program that is not elevated.
  bool noJob = false;
};
extern StartSeam startSeam;

// ==== Added for the desktop's third pass: the private folder's base and
// ==== its cleanup, and the seams the tests need for them. Kept together
// ==== so that they can be moved as a block.

// The folder below which the private folder `folderName` goes, with its
// trailing backslash (temp_dir_base.cpp). False, with errno and its text
// set (SetErrno), when there is none that can be used: no temporary folder,
// a volume without access rules, a path too long.
bool PrivateFolderBase(const std::wstring& folderName, std::wstring& base);
// Removes whatever has the private folder's name, safely
// (temp_dir_cleanup.cpp). False, with errno and a text that names what is
// in the way, when something stays.
bool TakeBackPrivateFolder(const std::wstring& path, const TokenSids& ours);

// -- seams of the test programs (null: the system's)
// Stands for GetTempPath2W, which Wine 8 does not have.
using TempPathCall = ::DWORD(WINAPI*)(::DWORD, LPWSTR);
extern TempPathCall tempPath2Seam;
// Stands for GetVolumeInformationW of a folder's volume: its flags and file
// system's name; false: unknown. Wine's drives all keep access rules.
using VolumeCall = bool (*)(const std::wstring& folder, ::DWORD& flags, std::wstring& fileSystem);
extern VolumeCall volumeSeam;
// Stands for the local application data folder.
using FolderCall = std::wstring (*)();
extern FolderCall localAppDataSeam;
// A folder of this path counts as a reparse point (a junction), which Wine
// 8 cannot make. Empty: none.
extern std::wstring reparsePointSeam;

// Standard error (console.cpp): when the program inherited none, the
// console of the process that started it, if any; `bytes` (UTF-8) written
// to `handle`, as characters when it is a console (WriteConsoleW).
void UseParentConsoleWhenNone();
void WriteTo(::HANDLE handle, const std::string& bytes);

// The hidden top-level window that is asked about log-off and shutdown
// (session.cpp), made when the loop first runs: the session's end ends the
// run as Terminate does.
::HWND SessionWindow();

// ==== End of the block.

// ---- start-up (startup.cpp)

// backend.h: true when WSAStartup is in force, else 10093.
using backend::SocketsStarted;
// Sets the thread's last error and answers SOCKET_ERROR.
int Fail(int wsaError);

}  // namespace px::win32
