// Starting a program as a separate process, waiting for its end and reading
// its exit code. A program starts as the leader of a process group of its
// own, which the processes it starts stay in unless they leave it (a
// daemon's new session): it has ended when no process of the group is
// left, so a setup that hands over to its real installer and exits is
// waited for until that ends too. The program that starts it becomes the
// reaper of its orphans (PR_SET_CHILD_SUBREAPER), so that a member whose
// parent has ended is reaped here and never lingers as a zombie that would
// keep the group alive.
#include "platform/posix/internal.h"

#include <glib-unix.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace px {

namespace {
// Exit codes of processes already reaped, so they can be read again.
std::map<pid_t, DWORD> finished;

// The loop's watches of started processes: a pidfd each, readable once the
// process has ended.
struct ProcessWatch {
  guint source = 0;
  int pidfd = -1;
  HWND window = nullptr;
  UINT message = 0;
};
std::map<pid_t, ProcessWatch> watches;

void EndWatch(pid_t pid) {
  const auto watch = watches.find(pid);
  if (watch == watches.end()) return;
  g_source_remove(watch->second.source);
  close(watch->second.pidfd);
  watches.erase(watch);
}

void BecomeReaperOfOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

gboolean ProcessWatchFired(gint, GIOCondition, gpointer data) {
  const auto pid = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(data));
  const auto watch = watches.find(pid);
  if (watch != watches.end()) {
    posix::EnqueueMessage({watch->second.window, watch->second.message, 0, 0});
    close(watch->second.pidfd);
    watches.erase(watch);
  }
  return G_SOURCE_REMOVE;
}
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
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  BecomeReaperOfOrphans();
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

bool ProcessEnded(std::intptr_t process) {
  const pid_t pid = static_cast<pid_t>(process);
  if (pid <= 0) return true;
  DWORD code = 0;
  // The leader reaped first, so that its exit code is kept (or not a child
  // of ours: nothing to wait for).
  if (!finished.count(pid) && GetExitCodeProcess(process, code) && !finished.count(pid)) return false;
  // Members whose parent has ended are ours to reap.
  while (waitpid(-pid, nullptr, WNOHANG) > 0) {
  }
  // The group's id stays the leader's as long as any member is left; a
  // member we may not signal is still there.
  return kill(-pid, 0) != 0 && errno == ESRCH;
}

bool WatchProcess(std::intptr_t process, HWND window, UINT message) {
  const pid_t pid = static_cast<pid_t>(process);
  if (pid <= 0) return false;
  EndWatch(pid);
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return false;  // before Linux 5.3: the caller's polling alone
  fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  const guint source = g_unix_fd_add(pidfd, G_IO_IN, ProcessWatchFired, reinterpret_cast<gpointer>(std::intptr_t{pid}));
  watches[pid] = {source, pidfd, window, message};
  return true;
}

void CloseProcess(std::intptr_t process) {
  EndWatch(static_cast<pid_t>(process));
  finished.erase(static_cast<pid_t>(process));
}

bool MakeOwnerExecutable(const std::string& path) { return chmod(path.c_str(), 0700) == 0; }

bool MakeOwnerExecutable(FileHandle file) {
  return file != kNoFile && fchmod(posix::Descriptor(file), 0700) == 0;
}

// fork + fexecve (execveat with AT_EMPTY_PATH): the kernel runs the file
// behind the descriptor, not whatever the path names by now. The
// descriptor is close-on-exec, so a program does not inherit it; the
// kernel refuses that for a script (ENOENT), whose interpreter has to open
// it as /dev/fd/N, so for a script the child clears the flag and tries
// once more. A pipe tells the parent whether the exec took place.
bool CreateProcessFromFile(FileHandle file, const std::string& path, DWORD creationFlags, PROCESS_INFORMATION& info) {
  return CreateProcessFromFile(file, path, creationFlags, TStartDetails{}, info);
}

bool CreateProcessFromFile(FileHandle file, const std::string& path, DWORD, const TStartDetails& details,
                           PROCESS_INFORMATION& info) {
  if (file == kNoFile) return false;
  const int fd = posix::Descriptor(file);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  BecomeReaperOfOrphans();
  // Made before the fork: the child may only call what is safe after it.
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& argument : details.Arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const char* directory = details.Directory.empty() ? nullptr : details.Directory.c_str();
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
    setpgid(0, 0);
    int error = 0;
    if (directory && chdir(directory) != 0) {
      error = errno;
    } else {
      fexecve(fd, argv.data(), environ);
      if (errno == ENOENT && fcntl(fd, F_SETFD, 0) == 0) fexecve(fd, argv.data(), environ);
      error = errno;
    }
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  close(report[1]);
  // Also here, so that the group exists as soon as fork returns, whichever
  // of the two runs first.
  if (pid > 0) setpgid(pid, pid);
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
