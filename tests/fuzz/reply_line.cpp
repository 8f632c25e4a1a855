// A reply line: the continuation test and the reply number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/KXFtp.h"
#include "net/KXFtpInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const bool continues = kxftp::TKXFTP::IsContinuationLine(line);
  if (line.empty() && continues) std::abort();
  try {
    const std::int16_t number = kxftp::ReplyNumberOf(line);
    if (number < 0) std::abort();
  } catch (const px::ERangeError&) {
  }
  return 0;
}
