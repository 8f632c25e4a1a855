// Tells whether the system's message font (with the font links it has)
// draws each character of a text, for the window test: each character is
// drawn alone and compared with an unassigned one (U+0378), which comes out
// as the font's empty box; the same pixels mean no glyph.
//   glyphs_drawn.exe <text>
// Prints the characters without a glyph (as U+XXXX) and ends with 1 when
// there are any, else with 0.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

constexpr int kWidth = 64, kHeight = 64;

std::vector<COLORREF> Draw(HDC dc, wchar_t character) {
  RECT all{0, 0, kWidth, kHeight};
  ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  ::TextOutW(dc, 8, 8, &character, 1);
  std::vector<COLORREF> pixels;
  pixels.reserve(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels.push_back(::GetPixel(dc, x, y));
  return pixels;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: glyphs_drawn.exe <text>\n", stderr);
    return 2;
  }
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return 2;
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  ::SelectObject(dc, ::CreateCompatibleBitmap(screen, kWidth, kHeight));
  ::SelectObject(dc, ::CreateFontIndirectW(&metrics.lfMessageFont));
  const std::vector<COLORREF> box = Draw(dc, 0x0378);
  int missing = 0;
  for (const wchar_t* c = argv[1]; *c; ++c) {
    if (*c == L' ' || Draw(dc, *c) != box) continue;
    std::printf("U+%04X\n", static_cast<unsigned>(*c));
    ++missing;
  }
  return missing ? 1 : 0;
}
