// Processes, files, the private temporary directory and the file stream.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"
#include "platform/winsock.h"

namespace px {

constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;

struct PROCESS_INFORMATION {
  std::intptr_t hProcess = 0;
  std::intptr_t hThread = 0;
  DWORD dwProcessId = 0;
  DWORD dwThreadId = 0;
};

// Starts the program at `path` as a separate process: no shell, `path` as
// its only argument (argv[0]), the caller's environment and working
// directory. False when it cannot be started.
bool CreateProcess(const std::string& path, DWORD creationFlags, PROCESS_INFORMATION& info);
// The process's exit code, STILL_ACTIVE (259) while it runs. False when it
// cannot be read.
bool GetExitCodeProcess(std::intptr_t process, DWORD& exitCode);
// Makes a downloaded program runnable by its owner alone, where the
// platform has such rights. False when that fails.
bool MakeOwnerExecutable(const std::string& path);

bool FileExists(const std::string& path);
bool DeleteFile(const std::string& path);

// The user's private temporary directory, with a trailing separator, into
// `buffer` (GetTempPath). Returns the length, or 0 when there is none or it
// does not fit `bufferLength` with its terminating zero.
DWORD GetTempPath(DWORD bufferLength, char* buffer);

// A file opened for writing, created anew: any entry of that name is
// removed first and the file is then created exclusively, readable and
// writable by its owner alone, so that whatever was planted under the name
// (a link to another file, a FIFO) is neither followed nor written through.
// Construction throws EFCreateError when the file cannot be created; a
// failed write throws EWriteError.
class TFileStream final {
 public:
  explicit TFileStream(const std::string& fileName);
  ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  void Write(const void* data, std::size_t count);
  // Moves what the socket has waiting, at most `maxBytes`, straight into the
  // file. Answers like recv: the count moved, 0 when the peer has closed,
  // SOCKET_ERROR with the last error set (10035 when nothing waits). Like a
  // receive, it re-enables FD_READ. A failed write throws EWriteError.
  int ReceiveFrom(SOCKET s, int maxBytes);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace px
