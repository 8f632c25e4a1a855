// lhold::NthField on any text, separator and field number. The first byte is
// the separator, the second the field number (signed, so that 0 and negative
// numbers come up too), the rest the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/Lhold.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const char separator = static_cast<char>(data[0]);
  const int n = static_cast<std::int8_t>(data[1]);
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string field = lhold::NthField(text, separator, n);
  // A field is a piece of the text between separators.
  if (field.size() > text.size() || field.find(separator) != std::string::npos) std::abort();
  if (n <= 0 && !field.empty()) std::abort();
  if (!field.empty() && text.find(field) == std::string::npos) std::abort();
  return 0;
}
