// Processes, files, the private temporary directory and the file stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/winsock.h"

namespace px {

namespace backend {
// The system's part of a TFileStream: the open file and whatever the
// backend moves data with. Made and given back by the backend alone.
struct StreamFile;
struct StreamFileDeleter {
  void operator()(StreamFile* file) const;
};
using StreamFilePtr = std::unique_ptr<StreamFile, StreamFileDeleter>;
}  // namespace backend

constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;

struct PROCESS_INFORMATION {
  std::intptr_t hProcess = 0;
  std::intptr_t hThread = 0;
  DWORD dwProcessId = 0;
  DWORD dwThreadId = 0;
};

// The text of the reason `error` (an errno value) of the last failed call
// of this layer on this thread: the C library's text, or on Windows, when
// the failure came from a Windows error, that error's system text with its
// number (and what it concerned, where the call says so).
std::string ErrorText(int error);

// `text` (UTF-8) written to standard error: on Windows as characters when
// that is a console, and to the console of the process that started the
// program when it inherited no standard error.
void WriteStandardError(const std::string& text);

// Starts the program at `path` as a separate process: no shell, `path` as
// its only argument (argv[0]), the caller's environment and working
// directory. False when it cannot be started.
bool CreateProcess(const std::string& path, DWORD creationFlags, PROCESS_INFORMATION& info);
// The process's exit code, STILL_ACTIVE (259) while it runs. False when it
// cannot be read.
bool GetExitCodeProcess(std::intptr_t process, DWORD& exitCode);
// True once the started process has ended, and every process it started
// that stayed with it: on Windows its handle is signalled and no process of
// its job is left, on POSIX it has been reaped and no process of its
// process group is left. The exit code plays no part (a program may end
// with 259, the number of STILL_ACTIVE). A process that cannot be asked
// (0) has ended.
bool ProcessEnded(std::intptr_t process);
// Has the message loop post `message` (parameters 0) to `window` once,
// when the process itself has ended, so that a wait for it needs no
// polling; the processes it started may still run then (ProcessEnded
// tells). Where the system cannot watch a process, nothing is posted and
// false is returned.
bool WatchProcess(std::intptr_t process, HWND window, UINT message);
// Gives back what the layer holds for a started process (the system's
// handles on Windows, the recorded end on POSIX) and ends its watch; the
// process itself is not touched. The handle means nothing afterwards.
void CloseProcess(std::intptr_t process);
// Makes a downloaded program runnable by its owner alone, where the
// platform has such rights. False when that fails.
bool MakeOwnerExecutable(const std::string& path);

// A file opened through the layer: a descriptor on POSIX, a HANDLE on
// Windows. Closed by CloseFile.
enum class FileHandle : std::intptr_t {};
inline const FileHandle kNoFile = FileHandle(-1);

// Opens a plain file for reading while others (a download) may still write
// it. A symbolic link at the name is not followed, and anything but a plain
// file (a FIFO, a device) is refused without waiting. kNoFile when it
// cannot be opened.
FileHandle OpenFileForReading(const std::string& path);
// Opens a downloaded program to check and start it, by the rules of
// OpenFileForReading; it must also belong to us. From here on the checked
// bytes are the started bytes: on POSIX the handle holds the file itself,
// whatever later happens to its name, and CreateProcessFromFile starts
// from the handle; on Windows no one may write, rename or delete the file
// while the handle is open.
FileHandle OpenFileToRun(const std::string& path);
// Reads up to `count` bytes from the current position: the count read, 0
// at the end, -1 on an error.
long long ReadFile(FileHandle file, void* buffer, std::size_t count);
// The file's size now; false when it cannot be read.
bool GetFileSize(FileHandle file, std::uint64_t& size);
// True when both handles are open on the very same file.
bool SameFile(FileHandle a, FileHandle b);
bool CloseFile(FileHandle file);
// MakeOwnerExecutable for an open file.
bool MakeOwnerExecutable(FileHandle file);
// Starts the program held by `file` (opened by OpenFileToRun), as
// CreateProcess does for `path`: no shell, `path` as argv[0] and the
// program's name, the caller's environment and working directory. The
// program that runs is the file behind the handle even when `path` names
// another file by now. A script is run by its interpreter through
// /dev/fd/N, where N is the handle, which the script inherits: the
// script's own name ($0) is then that, not `path`. A Windows program that
// asks for administrator rights is started through the consent prompt; a
// user who declines it leaves ECANCELED. False when it cannot be
// started; then, as after a failed OpenFileToRun, the system's reason is
// in errno.
bool CreateProcessFromFile(FileHandle file, const std::string& path, DWORD creationFlags, PROCESS_INFORMATION& info);

// What a started program gets besides its own name.
struct TStartDetails {
  // POSIX: its arguments after argv[0], as they are (no shell).
  std::vector<std::string> Arguments;
  // Windows: its command line after its quoted name, verbatim (a program
  // there reads its raw command line).
  std::string ArgumentsText;
  // Its current directory; empty: the caller's.
  std::string Directory;
};
// CreateProcessFromFile with those.
bool CreateProcessFromFile(FileHandle file, const std::string& path, DWORD creationFlags, const TStartDetails& details,
                           PROCESS_INFORMATION& info);

bool FileExists(const std::string& path);
// False when the file cannot be deleted, with the reason in errno. On
// Windows a file that a scanner holds for a moment is waited for, about a
// second at most.
bool DeleteFile(const std::string& path);

// Makes the user's private temporary directory ready for one run and puts
// its path, with a trailing separator, into `buffer` (GetTempPath). A run
// calls it once, before it writes anything there, and hands the path on:
// ready means made, or the one there checked, and private to the user. On
// POSIX ${TMPDIR:-/tmp}/ftpPX-<uid>/, mode 0700, made when missing and
// otherwise checked and kept; on Windows <temporary folder>\ftpPX-<user's
// SID>\, always made afresh (what it held goes) with a protected DACL for
// the user, SYSTEM and the Administrators, since the rules of a folder found
// there are not trusted.
// Returns the length, or 0 when there is none or it does not fit
// `bufferLength` with its terminating zero.
DWORD GetTempPath(DWORD bufferLength, char* buffer);

// A file opened for writing, created anew: any entry of that name is
// removed first and the file is then created exclusively, readable and
// writable by its owner alone, so that whatever was planted under the name
// (a link to another file, a FIFO) is neither followed nor written through.
// While it is open others may read it, on Windows not write or delete it.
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
  // file (one call may move less than waits: at most 1 MiB). Answers like
  // recv: the count moved, 0 when the peer has closed,
  // SOCKET_ERROR with the last error set (10035 when nothing waits). Like a
  // receive, it re-enables FD_READ. A failed write throws EWriteError.
  int ReceiveFrom(SOCKET s, int maxBytes);
  // The next Write or ReceiveFrom lands at `offset` from the file's start:
  // several sources fill their own ranges of one file. A failed seek
  // throws EWriteError.
  void Seek(std::uint64_t offset);

 private:
  backend::StreamFilePtr file_;
};

}  // namespace px
