// Where the program's DLLs come from. A program started from the Downloads
// folder must not run a DLL that a web page left beside it, and Windows
// looks in the program's own folder first for every DLL that is not a
// KnownDLL. So:
// - the image imports only KnownDLLs; the rest is loaded here, after the
//   search has been narrowed: bcrypt from System32 only (LoadSystemLibrary),
//   comctl32 6 (InitCommonControls) from the system's side-by-side store
//   that the manifest names. Imported, comctl32 would start before any code
//   of ours, and under Wine its start-up makes user32 load uxtheme.dll
//   from the program's folder;
// - the load configuration's DependentLoadFlags makes the DLLs the loader
//   maps for the image resolve their own imports from System32;
// - before anything else runs, SetDefaultDllDirectories takes the program's
//   folder out of the search of every later load, the system's own included.
#include "platform/win32/internal.h"

namespace px::win32 {

::HMODULE LoadSystemLibrary(const wchar_t* name) {
  return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

bool InitCommonControls(DWORD classes) {
  // The manifest's activation context redirects the name to version 6.
  const ::HMODULE library = LoadSystemLibrary(L"comctl32.dll");
  decltype(&::InitCommonControlsEx) init;
  FindCall(library, "InitCommonControlsEx", init);
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), classes};
  return init && init(&controls);
}

namespace {
// Runs before the C++ runtime's other constructors (priority 101, the
// first one open to programs), so no static object's load sees the old
// search order.
__attribute__((constructor(101))) void SearchSystem32Only() {
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
}  // namespace

}  // namespace px::win32

// The image's load configuration: only DependentLoadFlags (the field the
// system headers still call Reserved1) is set; no security cookie, no guard
// tables; the first field is its size. It has a section of its own, .lcfg,
// which cmake/pe_load_config.py points the PE header's load configuration
// directory at after linking (the linker of Debian 12 does not). The
// programs are linked with --require-defined=_load_config_used so it is
// always there. A constant: the loader reads it before any code runs.
namespace {
constexpr IMAGE_LOAD_CONFIG_DIRECTORY64 LoadConfiguration() {
  IMAGE_LOAD_CONFIG_DIRECTORY64 configuration{};
  configuration.Size = sizeof configuration;
  configuration.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;
  return configuration;
}
}  // namespace
extern "C" __attribute__((section(".lcfg"), used)) constinit const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used =
    LoadConfiguration();
