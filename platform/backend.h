// What the portable part of the layer asks of a backend, and the portable
// pieces a backend calls. Only the layer's own sources include this header;
// components see none of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/types.h"

namespace px::backend {

// Shows a message box when no presenter has been set: the backend's own
// (standard error on POSIX, MessageBox on Windows). The portable caller has
// already checked the end request.
void PresentMessageBox(const std::string& caption, const std::string& text);

// Calls a window procedure for a message the backend dispatches. An exception
// that escapes the procedure goes to the application's report and no further:
// nothing may unwind through the system's frames of the message loop.
LRESULT CallWindowProcedure(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The error WSAAsyncGetHostByName refuses a call with before any lookup
// starts: 10014 for a missing name or buffer, 10022 for a window that does
// not exist; 0 when the call may go on.
int HostLookupRefusal(HWND window, const char* name, const char* buffer, int bufferLength);

// Finishes a WSAAsyncGetHostByName for its caller, whose window still exists.
// When `error` is 0 the answer goes into the caller's buffer: a hostent
// followed by everything it points to (no aliases; `addresses` in network
// order, 4 bytes each); an answer that does not fit writes nothing and makes
// the error 10055. Answers the completion message's lParam: the length
// (at most 0xFFFF) in the low word, the error in the high word.
LPARAM FinishHostLookup(int error, const std::string& officialName, const std::vector<std::uint32_t>& addresses,
                        char* buffer, int bufferLength);

// Opens a file, named in UTF-8, to read its bytes (fopen "rb"); nullptr with
// errno set when it cannot. On Windows the name reaches the system as UTF-16,
// whatever the process code page.
std::FILE* OpenForReading(const std::string& fileName);

}  // namespace px::backend
