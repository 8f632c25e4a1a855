// TKXFTP::PassiveDataPort on any reply line. Unreadable port fields raise
// EConvertError and a port outside 16 bits ERangeError: both are the
// answers to bad input, not findings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/KXFtp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  try {
    (void)kxftp::TKXFTP::PassiveDataPort(line);
  } catch (const px::EConvertError&) {
  } catch (const px::ERangeError&) {
  }
  return 0;
}
