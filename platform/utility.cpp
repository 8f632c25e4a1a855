// The string list's file loading and line cutting, and the random generator.
#include "platform/utility.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/backend.h"
#include "platform/base.h"

namespace px {

// Reads the whole file in 64 KiB blocks and hands the bytes to SetText; an open failure and a read
// failure both throw EFOpenError with the C library's reason.
void TStringList::LoadFromFile(const std::string& fileName) {
  auto openError = [&fileName](int error) {
    return EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(error));
  };
  std::FILE* file = backend::OpenForReading(fileName);
  if (!file) throw openError(errno);
  std::string content;
  char block[65536];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) content.append(block, got);
  // A directory opens, but reading it fails.
  int readError = std::ferror(file) ? errno : 0;
  // errno is taken before this call, since fclose may change it.
  std::fclose(file);
  if (readError != 0) throw openError(readError);
  SetText(content);
}

void TStringList::SetText(const std::string& text) {
  lines_.clear();
  // Everything from the first zero byte on is ignored: for "ab\0cd" the size is 2.
  const std::size_t size = text.find('\0') == std::string::npos ? text.size() : text.find('\0');
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < size) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines_.push_back(text.substr(start, i - start));
    // CR LF ends one line, so "a\r\nb" gives "a" and "b", while "\r\r" gives two empty lines.
    if (c == '\r' && i + 1 < size && text[i + 1] == '\n') ++i;
    start = ++i;
  }
  // A closing line end adds no empty line, so "a\n" gives just "a".
  if (start < size) lines_.push_back(text.substr(start, size - start));
}

namespace {
std::mt19937& Generator() {
  static std::mt19937 generator;
  return generator;
}
}  // namespace

void RandSeed(std::uint32_t seed) { Generator().seed(seed); }

int Random(int range) {
  // The distribution needs 0 <= range - 1.
  if (range <= 0) return 0;
  return std::uniform_int_distribution<int>(0, range - 1)(Generator());
}

}  // namespace px
