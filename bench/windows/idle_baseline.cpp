// The baseline of bench/windows_idle.sh: a Windows program that does nothing
// but wait in GetMessage, so that Wine's own cost of a waiting program (the
// wineserver, the X11 driver) can be set beside ftpPX.exe's in the same run.
//
//   idle_baseline.exe                 a message-only window, as ftpPX.exe's
//                                     hidden windows
//   idle_baseline.exe /window X Y     also a visible window like ftpPX.exe's
//                                     (client area 256 x 159 at 96 DPI, a
//                                     push button at the same place as its
//                                     Cancel) at X,Y on the screen
//
// It runs until it is ended from outside (or its window is closed).
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <cwchar>

namespace {

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

int Scaled(int pixels, int dpi) { return MulDiv(pixels, dpi, 96); }

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  info.lpfnWndProc = Procedure;
  info.hInstance = instance;
  info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  info.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  info.lpszClassName = L"IdleBaselineWindowClass";
  if (!RegisterClassExW(&info)) return 1;
  if (!CreateWindowExW(0, info.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr)) return 1;

  if (__argc >= 4 && std::wcscmp(__wargv[1], L"/window") == 0) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    RECT frame{0, 0, Scaled(256, dpi), Scaled(159, dpi)};
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
    HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME, info.lpszClassName, L"Idle baseline", style,
                                  std::wcstol(__wargv[2], nullptr, 10), std::wcstol(__wargv[3], nullptr, 10),
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    CreateWindowExW(0, L"BUTTON", L"Button", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, Scaled(92, dpi), Scaled(69, dpi),
                    Scaled(75, dpi), Scaled(25, dpi), window, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
  }

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
