// The positive control of tests/win32/suites/planted_dlls.sh: loads each DLL named
// on the command line by name alone, with the search order a program has
// when it does nothing about it (its own folder first).
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!LoadLibraryW(argv[i])) std::fwprintf(stderr, L"cannot load %ls: %lu\n", argv[i], GetLastError());
  }
  return 0;
}
