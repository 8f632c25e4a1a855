// Paths as the system's calls take them. The plain form of a path ends at
// MAX_PATH (260 characters with the terminating zero; a folder that is made
// must leave room for an 8.3 name, 248) unless the program declares
// itself longPathAware and the system has long paths enabled. The "\\?\"
// form takes up to 32767 characters everywhere, so every file call of the
// backend is given that form (SystemPath).
//
// Starting a program is another matter: CreateProcessW takes the image's
// name and the current directory in the plain form only, which passes
// MAX_PATH only where long paths are enabled, and the shell's "runas" (the
// consent prompt) never passes it. A started program should also see an
// ordinary name for itself and its folder, not a "\\?\" one. So a start
// names a long path by its short (8.3) form where the volume keeps such
// names, and by its long plain form only where the plain start can take it
// (StartPath).
#include "platform/win32/internal.h"
#include "platform/win32/test_seams.h"

namespace px::win32 {

namespace {

constexpr const wchar_t* kLongPrefix = L"\\\\?\\";
constexpr const wchar_t* kLongUncPrefix = L"\\\\?\\UNC\\";
constexpr const wchar_t* kDevicePrefix = L"\\\\.\\";

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// The full path as the system makes it of a plain one: separators, "." and
// ".." resolved, a relative path taken from the current folder.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(path.size() + MAX_PATH, L'\0');
  ::DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<::DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = ::GetFullPathNameW(path.c_str(), static_cast<::DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return {};
  full.resize(length);
  return full;
}

// The path with its short (8.3) names, as the system gives them; the same
// path where the volume keeps none; empty when it is not there.
std::wstring ShortForm(const std::wstring& path) {
  const std::wstring name = SystemPath(path);
  if constexpr (kTestSeams)
    if (noShortNamesSeam) return ::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES ? path : std::wstring();
  std::wstring brief(name.size() + 1, L'\0');
  const ::DWORD length = ::GetShortPathNameW(name.c_str(), brief.data(), static_cast<::DWORD>(brief.size()));
  if (length == 0 || length >= brief.size()) return {};
  brief.resize(length);
  return PlainPath(brief);
}

}  // namespace

std::wstring SystemPath(const std::wstring& path) {
  if (path.empty() || StartsWith(path, kLongPrefix) || StartsWith(path, kDevicePrefix)) return path;
  const std::wstring full = FullPath(path);
  if (full.empty()) return path;
  if (StartsWith(full, kDevicePrefix)) return full;  // a device's name (CON, NUL)
  if (StartsWith(full, L"\\\\")) return kLongUncPrefix + full.substr(2);
  return kLongPrefix + full;
}

std::wstring SystemPath(const std::string& utf8) { return SystemPath(Wide(utf8)); }

std::wstring PlainPath(const std::wstring& path) {
  if (StartsWith(path, kLongUncPrefix)) return L"\\\\" + path.substr(8);
  if (StartsWith(path, kLongPrefix)) return path.substr(4);
  return path;
}

bool LongPathsEnabled() {
  if constexpr (kTestSeams)
    if (longPathsSeam != LongPathsSeam::System) return longPathsSeam == LongPathsSeam::Enabled;
  // Both the manifest's longPathAware and the system's setting; absent
  // before Windows 10 1607.
  static const bool enabled = [] {
    using Call = BOOLEAN(WINAPI*)();
    Call call;
    FindCall(::GetModuleHandleW(L"ntdll.dll"), "RtlAreLongPathsEnabled", call);
    return call && call() != 0;
  }();
  return enabled;
}

std::wstring StartPath(const std::wstring& path, StartRoad road, std::size_t room) {
  const std::wstring plain = PlainPath(path);
  if (plain.size() + room < MAX_PATH) return plain;
  const std::wstring brief = ShortForm(plain);
  if (!brief.empty() && brief.size() + room < MAX_PATH) return brief;
  if (road == StartRoad::Plain && LongPathsEnabled()) return plain;
  return {};
}

}  // namespace px::win32
