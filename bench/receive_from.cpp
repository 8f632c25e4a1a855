// The platform's hot path of a download, TFileStream::ReceiveFrom (splice
// from the socket through a pipe into the file), beside two copying loops,
// measured in the same run:
//   plain recv + write    blocking socket, 64 KiB buffer, system calls only
//   px recv + Write       registered socket, 64 KiB buffer, WaitForWork on 10035
//   px ReceiveFrom        registered socket, 64 KiB per call, WaitForWork on 10035
//   the same, dispatching pending messages after every block (what a
//   receive loop that keeps its window live would pay without throttling)
// A child process sends a source file over loopback with sendfile; the
// figures are those of the receiving process: wall seconds from connect to
// the end of the data, and its CPU seconds (getrusage). Before each timed
// run a file of the same size is written and deleted, so that every run
// writes into recently freed memory (see the peers' notes on cold memory).
//
//   receive_from [size in MiB, default 1024] [runs, default 5] [directory, default /var/tmp]

// First, so that the C library's macros cannot rewrite the layer's names.
#include "platform/application.h"
#include "platform/system.h"
#include "platform/window.h"
#include "platform/winsock.h"

#include "bench/lib/loopback_sender.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::kMiB;
constexpr int kBlock = 65536;

using bench::Check;
using bench::Seconds;
using bench::WriteFileOfSize;
using Sender = bench::LoopbackSender;

struct Figures {
  double wall = 0;
  double cpu = 0;
};

Figures Measure(const std::function<std::size_t()>& transfer, std::size_t expected) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  const std::size_t got = transfer();
  const auto end = std::chrono::steady_clock::now();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  Check(got == expected, "receiving every byte");
  return {std::chrono::duration<double>(end - start).count(),
          Seconds(after.ru_utime) - Seconds(before.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_stime)};
}

std::size_t PlainLoop(const Sender& sender, const std::string& target) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Check(connect(fd, reinterpret_cast<const sockaddr*>(&sender.Address()), sizeof sender.Address()) == 0, "connect");
  const int file = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  std::vector<char> buffer(kBlock);
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = write(file, buffer.data() + written, static_cast<std::size_t>(n - written));
      Check(w > 0, "write");
      written += w;
    }
    total += static_cast<std::size_t>(n);
  }
  close(file);
  close(fd);
  return total;
}

px::LRESULT QuietProc(px::HWND, px::UINT, px::WPARAM, px::LPARAM) { return 0; }

// A registered (non-blocking) socket connected to the sender, the way the
// socket component holds its connection.
px::SOCKET RegisteredConnection(const Sender& sender, px::HWND window) {
  px::SOCKET s = px::socket(px::WS_AF_INET, px::WS_SOCK_STREAM, px::WS_IPPROTO_TCP);
  px::WSAAsyncSelect(s, window, 1125, px::FD_READ | px::FD_OOB | px::FD_ACCEPT | px::FD_CONNECT | px::FD_CLOSE);
  px::sockaddr_in to{};
  to.sin_family = px::WS_AF_INET;
  std::memcpy(&to.sin_port, &sender.Address().sin_port, 2);
  std::memcpy(&to.sin_addr, &sender.Address().sin_addr, 4);
  px::connect(s, reinterpret_cast<px::sockaddr*>(&to), sizeof to);
  return s;
}

// Receives until the end of the stream; `step` answers like recv.
std::size_t ReceiveLoop(const std::function<int()>& step, bool dispatchEachBlock) {
  std::size_t total = 0;
  for (;;) {
    const int got = step();
    if (got > 0) {
      total += static_cast<std::size_t>(got);
      if (dispatchEachBlock) px::Application().ProcessMessages();
    } else if (got == 0 || px::WSAGetLastError() != px::WSAEWOULDBLOCK) {
      return total;
    } else {
      // Nothing waits: sleep until FD_READ (or anything else) is dispatched.
      // Only this one call between the attempts: a ProcessMessages before it
      // could take the FD_READ, and the wait would then sleep past the data.
      px::Application().WaitForWork();
    }
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string directory = argc > 3 ? argv[3] : "/var/tmp";
  const std::size_t size = mib * kMiB;
  const std::string source = directory + "/receive_from.source";
  const std::string target = directory + "/receive_from.target";
  const std::string prefault = directory + "/receive_from.prefault";
  WriteFileOfSize(source, size);

  px::WSADATA data;
  px::WSAStartup(0x0101, &data);
  px::RegisterClass({"ReceiveFromBench", QuietProc, sizeof(px::LONG_PTR)});
  px::HWND window = px::CreateHiddenWindow("ReceiveFromBench");

  struct Row {
    const char* name;
    std::function<std::size_t(const Sender&)> transfer;
    std::vector<Figures> runs;
  };
  std::vector<char> block(kBlock);
  std::vector<Row> rows = {
      {"plain recv + write (blocking, 64 KiB)", [&](const Sender& s) { return PlainLoop(s, target); }, {}},
      {"px recv + TFileStream::Write (64 KiB)",
       [&](const Sender& s) {
         px::SOCKET socket = RegisteredConnection(s, window);
         px::TFileStream file(target);
         const std::size_t total = ReceiveLoop(
             [&] {
               const int got = px::recv(socket, block.data(), kBlock, 0);
               if (got > 0) file.Write(block.data(), static_cast<std::size_t>(got));
               return got;
             },
             false);
         px::closesocket(socket);
         return total;
       },
       {}},
      {"px TFileStream::ReceiveFrom (splice)",
       [&](const Sender& s) {
         px::SOCKET socket = RegisteredConnection(s, window);
         px::TFileStream file(target);
         const std::size_t total = ReceiveLoop([&] { return file.ReceiveFrom(socket, kBlock); }, false);
         px::closesocket(socket);
         return total;
       },
       {}},
      {"  same + ProcessMessages after each block",
       [&](const Sender& s) {
         px::SOCKET socket = RegisteredConnection(s, window);
         px::TFileStream file(target);
         const std::size_t total = ReceiveLoop([&] { return file.ReceiveFrom(socket, kBlock); }, true);
         px::closesocket(socket);
         return total;
       },
       {}},
  };
  // Runs interleaved across rows, one warm-up round first.
  for (int run = -1; run < runs; ++run) {
    for (Row& row : rows) {
      WriteFileOfSize(prefault, size);
      unlink(prefault.c_str());
      Sender sender(source);
      const Figures f = Measure([&] { return row.transfer(sender); }, size);
      unlink(target.c_str());
      if (run >= 0) row.runs.push_back(f);
    }
  }
  unlink(source.c_str());

  std::printf("Loopback transfer of %zu MiB into a file in %s, %d runs (medians; min-max of wall)\n\n", mib,
              directory.c_str(), runs);
  std::printf("| %-40s | wall s (min-max)        | MiB/s  | CPU s | CPU %% of wall |\n", "receiver");
  std::printf("|%s|-------------------------|--------|-------|---------------|\n", std::string(42, '-').c_str());
  for (const Row& row : rows) {
    std::vector<double> wall, cpu;
    for (const Figures& f : row.runs) {
      wall.push_back(f.wall);
      cpu.push_back(f.cpu);
    }
    const double w = Median(wall);
    const double c = Median(cpu);
    std::printf("| %-40s | %6.3f (%6.3f-%6.3f) | %6.0f | %5.2f | %12.0f%% |\n", row.name, w,
                *std::min_element(wall.begin(), wall.end()), *std::max_element(wall.begin(), wall.end()),
                static_cast<double>(mib) / w, c, 100 * c / w);
  }
  px::DestroyWindow(window);
  px::WSACleanup();
  return 0;
}
