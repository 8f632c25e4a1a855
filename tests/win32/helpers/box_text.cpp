// Reads a message box for the window test: finds a visible dialog box
// (class #32770) titled as given and prints its title and the texts of its
// static controls (the message), as UTF-8, a line each.
//   box_text.exe <title>
// Ends with 0 when such a box is there, 1 when none is.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct Search {
  const wchar_t* title;
  HWND found;
};

std::string Utf8(const std::wstring& wide) {
  std::string text(wide.size() * 4, '\0');
  text.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                                           text.data(), static_cast<int>(text.size()), nullptr, nullptr)));
  return text;
}

std::wstring Text(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

BOOL CALLBACK Look(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (!IsWindowVisible(window) || ClassOf(window) != L"#32770" || Text(window) != search->title) return TRUE;
  search->found = window;
  return FALSE;
}

BOOL CALLBACK PrintStatic(HWND child, LPARAM) {
  if (_wcsicmp(ClassOf(child).c_str(), L"Static") == 0) {
    const std::wstring text = Text(child);
    if (!text.empty()) std::printf("%s\n", Utf8(text).c_str());
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 64;
  Search search{argv[1], nullptr};
  EnumWindows(Look, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return 1;
  std::printf("%s\n", Utf8(Text(search.found)).c_str());
  EnumChildWindows(search.found, PrintStatic, 0);
  return 0;
}
