// How much processor a wait for a late reply costs: a loopback peer accepts
// and sends one line only after a delay (5 s by default); the process waits
// for the FD_READ of its registered socket. Three ways of waiting are
// measured in the same run:
//   WaitForWork      sleeps in the loop until something is dispatched
//   Sleep(2) + ProcessMessages   the polling pass of the socket waits
//   ProcessMessages alone        a receive loop that never sleeps
// For each: wall seconds, CPU seconds of the process (getrusage) during the
// wait, CPU % of one core, and how often the wait loop came round.
//
//   wait_idle [delay seconds, default 5] [only: "wait", "sleep" or "spin"]

// First, so that the C library's macros cannot rewrite the layer's names.
#include "platform/application.h"
#include "platform/window.h"
#include "platform/winsock.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr px::UINT kNotify = 1125;
bool readArrived = false;

px::LRESULT NotifyProc(px::HWND, px::UINT message, px::WPARAM, px::LPARAM lParam) {
  if (message == kNotify && px::LOWORD(lParam) == px::FD_READ) readArrived = true;
  return 0;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A child that accepts one connection, sends a line after the delay and
// waits for the other side to close.
pid_t StartLatePeer(int listener, int delaySeconds) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int fd = accept(listener, nullptr, nullptr);
  sleep(static_cast<unsigned>(delaySeconds));
  const char line[] = "220 hi\r\n";
  send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
  char buffer[64];
  while (recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  _exit(0);
}

struct Figures {
  double wall = 0;
  double cpu = 0;
  long passes = 0;
};

Figures MeasureWait(px::HWND window, int delaySeconds, const std::function<void()>& pass) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, 1);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const pid_t peer = StartLatePeer(listener, delaySeconds);
  close(listener);

  px::SOCKET s = px::socket(px::WS_AF_INET, px::WS_SOCK_STREAM, px::WS_IPPROTO_TCP);
  px::WSAAsyncSelect(s, window, kNotify, px::FD_READ | px::FD_OOB | px::FD_ACCEPT | px::FD_CONNECT | px::FD_CLOSE);
  px::sockaddr_in to{};
  to.sin_family = px::WS_AF_INET;
  std::memcpy(&to.sin_port, &address.sin_port, 2);
  std::memcpy(&to.sin_addr, &address.sin_addr, 4);
  px::connect(s, reinterpret_cast<px::sockaddr*>(&to), sizeof to);

  readArrived = false;
  Figures f;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  while (!readArrived) {
    pass();
    ++f.passes;
  }
  f.cpu = CpuSeconds() - cpuStart;
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  px::closesocket(s);
  waitpid(peer, nullptr, 0);
  return f;
}

void Print(const char* name, const Figures& f) {
  std::printf("| %-40s | %6.3f | %7.4f | %6.2f%% | %9ld |\n", name, f.wall, f.cpu, 100.0 * f.cpu / f.wall, f.passes);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int delay = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string only = argc > 2 ? argv[2] : "";
  px::WSADATA data;
  px::WSAStartup(0x0101, &data);
  px::RegisterClass({"WaitIdleBench", NotifyProc, sizeof(px::LONG_PTR)});
  px::HWND window = px::CreateHiddenWindow("WaitIdleBench");

  std::printf("Wait of %d s for a late line on loopback (CPU of this process during the wait)\n\n", delay);
  std::printf("| %-40s | wall s | CPU s   | CPU %%   | passes    |\n", "how the wait waits");
  std::printf("|%s|--------|---------|---------|-----------|\n", std::string(42, '-').c_str());
  if (only.empty() || only == "wait") {
    Print("WaitForWork (unbounded)", MeasureWait(window, delay, [] { px::Application().WaitForWork(); }));
  }
  if (only.empty() || only == "sleep") {
    Print("Sleep(2) + ProcessMessages", MeasureWait(window, delay, [] {
            px::Sleep(2);
            px::Application().ProcessMessages();
          }));
  }
  if (only.empty() || only == "spin") {
    Print("ProcessMessages alone (no sleep)", MeasureWait(window, delay, [] { px::Application().ProcessMessages(); }));
  }
  px::DestroyWindow(window);
  px::WSACleanup();
  return 0;
}
