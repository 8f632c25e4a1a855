// The interface of the window view module (view/, built as a loadable
// module). The program looks for it beside itself (the build folder's bin/)
// and then in the lib folder beside its bin folder, where cmake --install
// and the package put it (cmake/linux-package.cmake reads the folder here).
#pragma once

namespace px {
class TViewBackend;
}

namespace px::posix {

constexpr const char* kViewModuleName = "ftpPX_gtk3.so";
constexpr const char* kViewModuleFolder = "../lib/ftpPX/";
constexpr const char* kViewModuleEntry = "ftppx_open_window_view";

// Opens the display; null when it cannot be opened. The backend lives for
// the rest of the run.
using ViewModuleEntry = TViewBackend* (*)();

}  // namespace px::posix
