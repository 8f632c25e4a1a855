// The file stream's rules, the same on every backend: how a download's file
// is made, and which ReceiveFrom calls are refused before the system is
// asked. The backend gives the system calls (backend.h).
#include "platform/backend.h"
#include "platform/base.h"
#include "platform/system.h"

namespace px {

// Whatever has the name is removed first and the file is then created
// exclusively: a link (dangling or not) or a FIFO planted under the name is
// never followed, written through or waited on. Should something be
// planted again in between, the exclusive creation fails and nothing is
// written. What cannot be removed (a folder, no rights) makes the creation
// fail with its own reason.
TFileStream::TFileStream(const std::string& fileName) {
  backend::RemoveName(fileName);
  std::string reason;
  file_ = backend::CreateFileExclusively(fileName, reason);
  if (!file_) throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
}

TFileStream::~TFileStream() = default;

void TFileStream::Write(const void* data, std::size_t count) { backend::WriteToFile(*file_, data, count); }

void TFileStream::Seek(std::uint64_t offset) { backend::SeekFile(*file_, offset); }

int TFileStream::ReceiveFrom(SOCKET s, int maxBytes) {
  if (!backend::SocketsStarted()) return SOCKET_ERROR;
  if (maxBytes < 0) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  if (maxBytes == 0) return 0;
  return backend::ReceiveIntoFile(*file_, s, maxBytes);
}

}  // namespace px
