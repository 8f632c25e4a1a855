// Starting a program as a separate process and reading its exit code.
#include "platform/posix/internal.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <map>

extern char** environ;

namespace px {

namespace {
// Exit codes of processes already reaped, so they can be read again.
std::map<pid_t, DWORD> finished;
}  // namespace

bool CreateProcess(const std::string& path, DWORD, PROCESS_INFORMATION& info) {
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return false;
  // The child starts with default signal handling and nothing blocked.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int status = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (status != 0) return false;
  info.hProcess = pid;
  info.hThread = 0;
  info.dwProcessId = static_cast<DWORD>(pid);
  info.dwThreadId = 0;
  return true;
}

bool GetExitCodeProcess(std::intptr_t process, DWORD& exitCode) {
  const pid_t pid = static_cast<pid_t>(process);
  if (pid <= 0) return false;
  if (auto known = finished.find(pid); known != finished.end()) {
    exitCode = known->second;
    return true;
  }
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(pid, &status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped < 0) return false;
  if (reaped == 0) {
    exitCode = STILL_ACTIVE;
    return true;
  }
  if (WIFEXITED(status)) {
    exitCode = static_cast<DWORD>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    exitCode = 128 + static_cast<DWORD>(WTERMSIG(status));
  } else {
    exitCode = STILL_ACTIVE;
    return true;
  }
  finished[pid] = exitCode;
  return true;
}

bool MakeOwnerExecutable(const std::string& path) { return chmod(path.c_str(), 0700) == 0; }

}  // namespace px
