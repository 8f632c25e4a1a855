// Authenticode is Windows': the POSIX build accepts installers by their
// digest alone.
#include "platform/signature.h"

namespace px {

FileSignature CheckFileSignature(FileHandle, const std::string&) { return {}; }

}  // namespace px
