// The interface of the window view module (view/, built as a loadable
// module next to the program).
#pragma once

namespace px {
class TViewBackend;
}

namespace px::posix {

constexpr const char* kViewModuleName = "ftpPX_gtk3.so";
constexpr const char* kViewModuleEntry = "ftppx_open_window_view";

// Opens the display; null when it cannot be opened. The backend lives for
// the rest of the run.
using ViewModuleEntry = TViewBackend* (*)();

}  // namespace px::posix
