// The installer that the Windows whole-run test serves: it notes how it was
// started and ends with the exit code the test asks for.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (const char* log = std::getenv("APP_INSTALLER_LOG")) {
    if (std::FILE* file = std::fopen(log, "a")) {
      std::fprintf(file, "started %s (%d argument%s)\n", argc > 0 ? argv[0] : "?", argc, argc == 1 ? "" : "s");
      std::fclose(file);
    }
  }
  const char* code = std::getenv("APP_INSTALLER_EXIT");
  return code ? std::atoi(code) : 0;
}
