// px::TStringList's loader: the text in memory (SetText) and the same bytes
// from a file (LoadFromFile) give the same lines, none of which holds a line
// end or a zero byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/utility.h"

namespace {

const std::string& ScratchFile() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_string_list." + std::to_string(getpid());
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  px::TStringList fromText;
  fromText.SetText(text);
  std::size_t total = 0;
  for (int i = 0; i < fromText.Count(); ++i) {
    const std::string& line = fromText[i];
    if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) std::abort();
    total += line.size() + 1;
  }
  // Every line is cut from the text and ends with one line end at most.
  if (total > text.size() + 1) std::abort();

  std::FILE* file = std::fopen(ScratchFile().c_str(), "wb");
  if (!file) return 0;
  const bool written = std::fwrite(data, 1, size, file) == size;
  std::fclose(file);
  if (!written) return 0;
  px::TStringList fromFile;
  fromFile.LoadFromFile(ScratchFile());
  std::remove(ScratchFile().c_str());
  if (fromFile.Count() != fromText.Count()) std::abort();
  for (int i = 0; i < fromText.Count(); ++i) {
    if (fromFile[i] != fromText[i]) std::abort();
  }
  return 0;
}
