// The installer that the Windows tests serve: it notes where it was started
// from (as UTF-8) and with how many arguments, waits for a file when asked
// to, notes its end and ends with the exit code the test asks for.
//   APP_INSTALLER_LOG       the file that gets "started <path> (N arguments)"
//                           and "ended", a line each
//   APP_INSTALLER_WAIT_FOR  a file whose appearance lets it end
//   APP_INSTALLER_WAIT_MS   how long it waits for that file at most (60000)
//   APP_INSTALLER_EXIT      the exit code (0 when not set)
//   APP_INSTALLER_DETAILS   set: also "argument <a>" per argument, "command
//                           line <text after its name>" and "directory <cwd>"
//   APP_INSTALLER_HANDOVER  set: a setup that hands over, which starts a
//                           copy of itself (that does the above), notes
//                           "handed over" and ends at once
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <shellapi.h>
#include <string>

namespace {

void Note(const char* log, const std::string& line) {
  // Binary, so that the lines end in LF as the Linux installer's do.
  if (std::FILE* file = std::fopen(log, "ab")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

std::string OwnPath() {
  wchar_t wide[32768];
  const DWORD length = GetModuleFileNameW(nullptr, wide, 32768);
  std::string path(static_cast<std::size_t>(length) * 4, '\0');
  path.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), path.data(),
                                                           static_cast<int>(path.size()), nullptr, nullptr)));
  return path;
}

std::string Utf8(const wchar_t* wide) {
  std::string text(std::wcslen(wide) * 4, '\0');
  text.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(std::wcslen(wide)),
                                                           text.data(), static_cast<int>(text.size()), nullptr, nullptr)));
  return text;
}

// The raw command line after the program's name, as the program got it.
std::string CommandLineTail() {
  const wchar_t* line = GetCommandLineW();
  if (*line == L'"') {
    ++line;
    while (*line && *line != L'"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return Utf8(line);
}

}  // namespace

int main(int argc, char** argv) {
  const char* log = std::getenv("APP_INSTALLER_LOG");
  if (log) Note(log, "started " + OwnPath() + " (" + std::to_string(argc) + (argc == 1 ? " argument)" : " arguments)"));
  if (log && std::getenv("APP_INSTALLER_DETAILS")) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; words && i < count; ++i) Note(log, "argument " + Utf8(words[i]));
    if (words) LocalFree(words);
    Note(log, "command line " + CommandLineTail());
    wchar_t directory[32768];
    GetCurrentDirectoryW(32768, directory);
    Note(log, "directory " + Utf8(directory));
  }
  (void)argv;
  if (std::getenv("APP_INSTALLER_HANDOVER")) {
    SetEnvironmentVariableW(L"APP_INSTALLER_HANDOVER", nullptr);
    wchar_t module[32768];
    GetModuleFileNameW(nullptr, module, 32768);
    std::wstring commandLine = L"\"" + std::wstring(module) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION copy{};
    if (!CreateProcessW(module, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &copy))
      return 1;
    if (log) Note(log, "handed over");
    return 0;
  }
  if (const char* release = std::getenv("APP_INSTALLER_WAIT_FOR")) {
    // The test creates the file when the installer may end; bounded, so
    // that a test that failed first leaves no installer behind.
    const char* bound = std::getenv("APP_INSTALLER_WAIT_MS");
    const int steps = (bound ? std::atoi(bound) : 60000) / 20;
    for (int i = 0; i < steps && GetFileAttributesA(release) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(20);
  }
  if (log) Note(log, "ended");
  const char* code = std::getenv("APP_INSTALLER_EXIT");
  return code ? std::atoi(code) : 0;
}
