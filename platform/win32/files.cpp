// File tests, deletion and the user's temporary directory.
#include "platform/win32/win32.h"

#include <cstring>

namespace px {

// As on the layer's other backend, a directory is not a file.
bool FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFile(const std::string& path) { return ::DeleteFileW(win32::Wide(path).c_str()) != 0; }

// GetTempPath's per-user directory, as UTF-8 (so a user name outside the
// ANSI code page works), with its trailing backslash.
DWORD GetTempPath(DWORD bufferLength, char* buffer) {
  wchar_t wide[MAX_PATH + 2];
  const DWORD length = ::GetTempPathW(MAX_PATH + 2, wide);
  if (length == 0 || length > MAX_PATH + 1) return 0;
  const std::string path = win32::Utf8(wide, length);
  if (!buffer || path.size() + 1 > bufferLength) return 0;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

}  // namespace px
