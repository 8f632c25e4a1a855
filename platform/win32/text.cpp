// Conversions at the edge of the backend: the layer's text is UTF-8, the
// system's wide calls take UTF-16.
#include "platform/win32/internal.h"

#include <cerrno>
#include <system_error>

namespace px {

namespace {
// The reason of the thread's last failure as SetErrno left it.
struct Reason {
  int value = 0;
  std::string text;
};
thread_local Reason lastReason;
}  // namespace

// The kept text while errno is still the value it was kept with.
std::string ErrorText(int error) {
  if (error != 0 && error == lastReason.value && !lastReason.text.empty()) return lastReason.text;
  return std::generic_category().message(error);
}

}  // namespace px

namespace px::win32 {

void SetErrno(int value, const std::string& text) {
  lastReason = {value, text};
  errno = value;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Utf8(const wchar_t* wide, std::size_t length) {
  if (length == 0) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::string Utf8(const std::wstring& wide) { return Utf8(wide.data(), wide.size()); }

std::string SystemErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result = length ? Utf8(text, length) : "System error " + std::to_string(error);
  if (text) ::LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) result.pop_back();
  return result;
}

}  // namespace px::win32
