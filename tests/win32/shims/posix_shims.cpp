// The few C library calls of the shared test support that the Windows C
// runtime lacks.
#include <direct.h>
#include <io.h>

#include <cerrno>
#include <cstring>

extern "C" char* mkdtemp(char* pattern) {
  // _mktemp_s picks a free name for the X's; the directory is then made,
  // and a lost race tries another name.
  const std::size_t length = std::strlen(pattern) + 1;
  char* copy = new char[length];
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::memcpy(copy, pattern, length);
    if (_mktemp_s(copy, length) != 0) break;
    if (_mkdir(copy) == 0) {
      std::memcpy(pattern, copy, length);
      delete[] copy;
      return pattern;
    }
    if (errno != EEXIST) break;
  }
  delete[] copy;
  return nullptr;
}
