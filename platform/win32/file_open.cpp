// Opening a file to read: the UTF-8 name goes to the C runtime's wide call,
// so it does not depend on the process code page (an older Windows without
// the manifest's UTF-8 code page would turn it into the ANSI one), in the
// form that takes any length.
#include "platform/win32/internal.h"

#include "platform/backend.h"

namespace px::backend {

std::FILE* OpenForReading(const std::string& fileName) {
  return ::_wfopen(win32::SystemPath(fileName).c_str(), L"rb");
}

}  // namespace px::backend
