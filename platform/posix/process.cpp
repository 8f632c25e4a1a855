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

void CloseProcess(std::intptr_t process) { finished.erase(static_cast<pid_t>(process)); }

bool MakeOwnerExecutable(const std::string& path) { return chmod(path.c_str(), 0700) == 0; }

bool MakeOwnerExecutable(FileHandle file) {
  return file != kNoFile && fchmod(static_cast<int>(static_cast<std::intptr_t>(file)), 0700) == 0;
}

// fork + fexecve (execveat with AT_EMPTY_PATH): the kernel runs the file
// behind the descriptor, not whatever the path names by now. The
// descriptor is close-on-exec, so a program does not inherit it; the
// kernel refuses that for a script (ENOENT), whose interpreter has to open
// it as /dev/fd/N, so for a script the child clears the flag and tries
// once more. A pipe tells the parent whether the exec took place.
bool CreateProcessFromFile(FileHandle file, const std::string& path, DWORD, PROCESS_INFORMATION& info) {
  if (file == kNoFile) return false;
  const int fd = static_cast<int>(static_cast<std::intptr_t>(file));
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  // No handler of ours may run in the child between fork and exec.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on. The program starts with
    // default signal handling and nothing blocked.
    struct sigaction byDefault{};
    byDefault.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    fexecve(fd, argv, environ);
    if (errno == ENOENT && fcntl(fd, F_SETFD, 0) == 0) fexecve(fd, argv, environ);
    const int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  close(report[1]);
  if (pid < 0) {
    const int error = errno;
    close(report[0]);
    errno = error;
    return false;
  }
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got != 0) {
    // The exec failed (or its report was lost): the child ends at once.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = got == static_cast<ssize_t>(sizeof error) ? error : EIO;  // the child's reason, for the caller's report
    return false;
  }
  info.hProcess = pid;
  info.hThread = 0;
  info.dwProcessId = static_cast<DWORD>(pid);
  info.dwThreadId = 0;
  return true;
}

}  // namespace px
