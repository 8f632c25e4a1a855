// TKXFTP::ParseByteCount on any reply line: the size a 150 reply announces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/KXFtp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  // A size is never negative; a line without "byte" announces none.
  const std::int32_t count = kxftp::TKXFTP::ParseByteCount(line);
  if (count < 0) std::abort();
  return 0;
}
