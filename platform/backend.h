// What the portable part of the layer asks of a backend, and the portable
// pieces a backend calls. Only the layer's own sources include this header;
// components see none of it.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Writes the answer of a host lookup into the caller's buffer as
// WSAAsyncGetHostByName leaves it: a hostent followed by everything it points
// to (no aliases; `addresses` in network order, 4 bytes each). Answers the
// length needed; writes only when that fits `room`.
std::size_t WriteHostEntry(const std::string& officialName, const std::vector<std::uint32_t>& addresses, char* buffer,
                           std::size_t room);

}  // namespace px::backend
