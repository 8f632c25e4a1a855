// The Win32 backend's one door to the system headers. <winsock2.h> and
// <windows.h> define many of the layer's names as macros: constants
// (FD_READ, WSAE*, INVALID_SOCKET, WM_TIMER, LOWORD, STILL_ACTIVE) and the
// A/W switches (PostMessage, SendMessage, DeleteFile, CreateProcess,
// GetTempPath, RegisterClass, MessageBox, ...). This header includes the
// system headers, removes those macros, and only then includes the layer's
// headers; every backend file includes it first (through internal.h) and
// nothing else of the system's. In backend code the layer's names are
// px::..., the system's ::...W (always the wide calls: the layer's text is
// UTF-8, converted in text.cpp).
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
#include <ws2tcpip.h>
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

#include "platform/application.h"
#include "platform/backend.h"
#include "platform/system.h"
#include "platform/types.h"
#include "platform/window.h"
#include "platform/winsock.h"
