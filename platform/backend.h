// What the portable part of the layer asks of a backend, and the portable
// pieces a backend calls. Only backend files include this header.
#pragma once

#include <string>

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

}  // namespace px::backend
