// The file stream that a download is written to, on CreateFileW/WriteFile.
// Receive is a receive into a block; Keep writes from it.
#include "platform/win32/win32.h"

#include <vector>

#include "platform/base.h"

namespace px {

namespace {
constexpr int kCopyBlock = 1 << 20;

std::string WriteErrorText(DWORD error) { return "Stream write error. " + win32::SystemErrorText(error); }
}  // namespace

struct TFileStream::Impl {
  ::HANDLE file = ::kInvalidHandle;
  // The last receive, not kept from `blockAt` on.
  std::vector<char> block;
  std::size_t blockAt = 0;
  std::size_t blockEnd = 0;

  void WriteAll(const char* data, std::size_t count) {
    while (count > 0) {
      const DWORD piece = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
      ::DWORD written = 0;
      if (!::WriteFile(file, data, piece, &written, nullptr)) throw EWriteError(WriteErrorText(::GetLastError()));
      if (written == 0) throw EWriteError(WriteErrorText(ERROR_WRITE_FAULT));
      data += written;
      count -= written;
    }
  }
};

// Whatever has the name is removed first and the file is then created
// exclusively (CREATE_NEW), so nothing planted under the name is written
// through. The temporary directory is the user's own, and the new file
// takes its rights.
TFileStream::TFileStream(const std::string& fileName) : impl_(new Impl) {
  const std::wstring name = win32::Wide(fileName);
  ::DeleteFileW(name.c_str());
  impl_->file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (impl_->file == ::kInvalidHandle) {
    const DWORD error = ::GetLastError();
    delete impl_;
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + win32::SystemErrorText(error));
  }
}

TFileStream::~TFileStream() {
  ::CloseHandle(impl_->file);
  delete impl_;
}

// Kept bytes are written at once, so there is nothing to flush; the rest
// of a receive is dropped by the next call.
void TFileStream::Write(const void* data, std::size_t count) {
  impl_->blockAt = impl_->blockEnd;
  impl_->WriteAll(static_cast<const char*>(data), count);
}

int TFileStream::Receive(SOCKET s, int maxBytes) {
  if (!win32::SocketsStarted()) return SOCKET_ERROR;
  if (maxBytes < 0) return win32::Fail(WSAEINVAL);
  if (maxBytes == 0) return 0;
  impl_->block.resize(kCopyBlock);
  const int got = recv(s, impl_->block.data(), maxBytes < kCopyBlock ? maxBytes : kCopyBlock, 0);
  impl_->blockAt = 0;
  impl_->blockEnd = got > 0 ? static_cast<std::size_t>(got) : 0;
  return got;
}

void TFileStream::Keep(std::size_t count) {
  if (count > impl_->blockEnd - impl_->blockAt) count = impl_->blockEnd - impl_->blockAt;
  impl_->WriteAll(impl_->block.data() + impl_->blockAt, count);
  impl_->blockAt += count;
}

void TFileStream::Flush() { impl_->blockAt = impl_->blockEnd; }

}  // namespace px
