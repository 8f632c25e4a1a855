// The system part of the file stream that a download is written to, on
// CreateFileW/WriteFile. ReceiveFrom is a receive into a block and a write
// of what came.
#include "platform/win32/internal.h"

#include <vector>

#include "platform/base.h"

namespace px::backend {

namespace {
constexpr int kCopyBlock = 1 << 20;

std::string WriteErrorText(DWORD error) { return "Stream write error. " + win32::SystemErrorText(error); }
}  // namespace

struct StreamFile {
  ::HANDLE file = ::kInvalidHandle;
  std::vector<char> block;

  explicit StreamFile(::HANDLE opened) : file(opened) {}
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;
  ~StreamFile() {
    if (file != ::kInvalidHandle) ::CloseHandle(file);
  }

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

void SeekFile(StreamFile& file, std::uint64_t offset) {
  ::LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (offset > static_cast<std::uint64_t>(INT64_MAX) || !::SetFilePointerEx(file.file, to, nullptr, FILE_BEGIN)) {
    throw EWriteError(WriteErrorText(::GetLastError()));
  }
}

void StreamFileDeleter::operator()(StreamFile* file) const { delete file; }

// A file that a scanner holds for a moment is waited for.
void RemoveName(const std::string& path) {
  const std::wstring name = win32::SystemPath(path);
  win32::RetryWhileBusy([&] {
    return ::DeleteFileW(name.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND || win32::IsFolder(name);
  });
}

// The temporary directory is the user's own, and the new file takes its
// rights. While it is written others may read it (the digest that follows
// the download), but not write, rename or delete it. A file that a scanner
// holds for a moment is waited for.
StreamFilePtr CreateFileExclusively(const std::string& path, std::string& reason) {
  const std::wstring name = win32::SystemPath(path);
  ::HANDLE handle = ::kInvalidHandle;
  const bool created = win32::RetryWhileBusy([&] {
    handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    return handle != ::kInvalidHandle;
  });
  if (!created) {
    reason = win32::SystemErrorText(::GetLastError());
    return nullptr;
  }
  return StreamFilePtr(new StreamFile(handle));
}

void WriteToFile(StreamFile& file, const void* data, std::size_t count) {
  file.WriteAll(static_cast<const char*>(data), count);
}

int ReceiveIntoFile(StreamFile& file, SOCKET s, int maxBytes) {
  file.block.resize(kCopyBlock);
  const int got = recv(s, file.block.data(), maxBytes < kCopyBlock ? maxBytes : kCopyBlock, 0);
  if (got > 0) file.WriteAll(file.block.data(), static_cast<std::size_t>(got));
  return got;
}

}  // namespace px::backend
