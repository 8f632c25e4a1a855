// Opening a file to read: names are bytes to the system.
#include "platform/backend.h"

namespace px::backend {

std::FILE* OpenForReading(const std::string& fileName) { return std::fopen(fileName.c_str(), "rb"); }

}  // namespace px::backend
