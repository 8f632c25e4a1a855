// The file stream that a download is written to, on CreateFileW/WriteFile.
// ReceiveFrom is a receive into a block and a write of what came.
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
  std::vector<char> block;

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
// through; a file that a scanner holds for a moment is waited for. The
// temporary directory is the user's own, and the new file takes its
// rights. While it is written others may read it (the digest that follows
// the download), but not write, rename or delete it.
TFileStream::TFileStream(const std::string& fileName) : impl_(new Impl) {
  const std::wstring name = win32::Wide(fileName);
  ::HANDLE& file = impl_->file;
  win32::RetryWhileBusy([&] {
    return ::DeleteFileW(name.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND || win32::IsFolder(name);
  });
  const bool created = win32::RetryWhileBusy([&] {
    file = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    return file != ::kInvalidHandle;
  });
  if (!created) {
    const DWORD error = ::GetLastError();
    delete impl_;
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + win32::SystemErrorText(error));
  }
}

TFileStream::~TFileStream() {
  ::CloseHandle(impl_->file);
  delete impl_;
}

void TFileStream::Write(const void* data, std::size_t count) { impl_->WriteAll(static_cast<const char*>(data), count); }

int TFileStream::ReceiveFrom(SOCKET s, int maxBytes) {
  if (!win32::SocketsStarted()) return SOCKET_ERROR;
  if (maxBytes < 0) return win32::Fail(WSAEINVAL);
  if (maxBytes == 0) return 0;
  impl_->block.resize(kCopyBlock);
  const int got = recv(s, impl_->block.data(), maxBytes < kCopyBlock ? maxBytes : kCopyBlock, 0);
  if (got > 0) impl_->WriteAll(impl_->block.data(), static_cast<std::size_t>(got));
  return got;
}

}  // namespace px
