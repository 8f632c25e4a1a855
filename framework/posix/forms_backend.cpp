// The choice of the view backend: the GTK window view, loaded as a module
// only when a display is there (so that a run without one does not map and
// relocate the toolkit), or the view on standard error, which an
// unattended run asks for whatever the display.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/application.h"
#include "framework/forms_view.h"
#include "framework/posix/stderr_view.h"
#include "framework/posix/forms_view_module.h"

namespace px {

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

std::string ExecutableDirectory() {
  std::string path(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return {};
  path.resize(static_cast<std::size_t>(length));
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The module beside the program, else the installed one; the first when
// neither is there, so that the failure names that path.
std::string ViewModulePath() {
  const std::string folder = ExecutableDirectory();
  const std::string beside = folder + posix::kViewModuleName;
  const std::string installed = folder + posix::kViewModuleFolder + posix::kViewModuleName;
  if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
  return beside;
}

// Set when a display is there but the window's module cannot be loaded.
std::string windowFailure;

// Null when there is no display, the module cannot be loaded, or the display
// cannot be opened. A module that cannot be loaded leaves its reason in
// windowFailure (the program says it: it decides what the run does without
// its window).
TViewBackend* OpenWindowView() {
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) return nullptr;
  std::string path = ViewModulePath();
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    windowFailure = dlerror();
    return nullptr;
  }
  auto open = reinterpret_cast<posix::ViewModuleEntry>(dlsym(module, posix::kViewModuleEntry));
  if (!open) {
    windowFailure = dlerror();
    return nullptr;
  }
  // The module stays loaded for the rest of the run. A display that cannot
  // be opened is no display: no window can show there, not even the
  // installer's, so nobody can be in front of it.
  return open();
}

}  // namespace

TViewBackend& ChooseViewBackend(const TViewChoice& choice) {
  static TViewBackend* backend = [&choice] {
    TViewBackend* window = choice.WithoutWindow ? nullptr : OpenWindowView();
    if (window) return window;
    static posix::StandardErrorViewBackend quiet(stderr, isatty(STDERR_FILENO) == 1, choice.Trace);
    return static_cast<TViewBackend*>(&quiet);
  }();
  return *backend;
}

const std::string& WindowFailure() { return windowFailure; }

}  // namespace px
