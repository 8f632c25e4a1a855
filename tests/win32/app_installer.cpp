// The installer that the Windows whole-run test serves: it notes where it
// was started from (as UTF-8) and with how many arguments, and ends with the
// exit code the test asks for.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char**) {
  if (const char* log = std::getenv("APP_INSTALLER_LOG")) {
    wchar_t wide[32768];
    const DWORD length = GetModuleFileNameW(nullptr, wide, 32768);
    std::string path(static_cast<std::size_t>(length) * 4, '\0');
    path.resize(static_cast<std::size_t>(
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), path.data(), static_cast<int>(path.size()), nullptr, nullptr)));
    if (std::FILE* file = std::fopen(log, "a")) {
      std::fprintf(file, "started %s (%d argument%s)\n", path.c_str(), argc, argc == 1 ? "" : "s");
      std::fclose(file);
    }
  }
  const char* code = std::getenv("APP_INSTALLER_EXIT");
  return code ? std::atoi(code) : 0;
}
