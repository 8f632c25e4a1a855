// px::ReadFormDescription on any text. EFormError is the answer to a
// description that is not well formed; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/forms_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    (void)px::ReadFormDescription(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const px::EFormError&) {
  }
  return 0;
}
