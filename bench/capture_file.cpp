// CaptureFile of a large stream from a loopback sender into a file, beside
// a plain blocking recv-and-write loop with a 64 KiB buffer, measured in the
// same run.
//
//   capture_file [size in MiB, default 1024] [runs, default 5] [directory, default /var/tmp]
//                [only: "loop" or "component", to profile one of them]
//
// A child process serves each run: it accepts one connection and sends the
// source file with sendfile. The figures are those of the receiving process
// alone: wall time from the start of the transfer to the end of the data,
// and its CPU seconds (getrusage). Before each timed run a file of the same
// size is written and deleted, so that the run writes into recently freed
// memory, as the peers' figures were taken.

// First, so that the C library's socket macros (htons and the like) cannot
// rewrite the platform layer's names.
#include "net/Lhold.h"

#include <arpa/inet.h>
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
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::Check;
using bench::kMiB;
using bench::Prefault;
using bench::Seconds;
using bench::WriteFileOfSize;
using Sender = bench::LoopbackSender;

struct Figures {
  double seconds = 0;
  double userSeconds = 0;
  double systemSeconds = 0;
  double CpuSeconds() const { return userSeconds + systemSeconds; }
};

// Runs `transfer` and measures the receiving process while it runs.
Figures Measure(const std::function<void()>& transfer) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  transfer();
  const auto end = std::chrono::steady_clock::now();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  Figures f;
  f.seconds = std::chrono::duration<double>(end - start).count();
  f.userSeconds = Seconds(after.ru_utime) - Seconds(before.ru_utime);
  f.systemSeconds = Seconds(after.ru_stime) - Seconds(before.ru_stime);
  return f;
}

Figures PlainLoop(const std::string& source, const std::string& target) {
  Sender sender(source);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(sender.Port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Check(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "connect");
  const int file = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(file >= 0, "creating the target");
  std::vector<char> buffer(65536);
  const Figures f = Measure([&] {
    for (;;) {
      const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      for (ssize_t written = 0; written < n;) {
        const ssize_t w = write(file, buffer.data() + written, static_cast<std::size_t>(n - written));
        Check(w > 0, "write");
        written += w;
      }
    }
    close(file);
  });
  close(fd);
  return f;
}

Figures Component(const std::string& source, const std::string& target, std::size_t expected) {
  Sender sender(source);
  lhold::TLinkhold link(nullptr);
  link.Host = "127.0.0.1";
  link.Port = sender.Port();
  link.Connect();
  int blocks = 0;
  link.OnPacketRecvd = [&](px::TObject*) { ++blocks; };
  const Figures f = Measure([&] { link.CaptureFile(target); });
  Check(static_cast<std::uint32_t>(link.BytesRecvd) == static_cast<std::uint32_t>(expected), "receiving every byte");
  Check(blocks > 0, "OnPacketRecvd");
  return f;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Row {
  std::string name;
  std::vector<Figures> runs;
  double MedianSeconds() const {
    std::vector<double> v;
    for (const Figures& f : runs) v.push_back(f.seconds);
    return Median(v);
  }
  double MedianCpu() const {
    std::vector<double> v;
    for (const Figures& f : runs) v.push_back(f.CpuSeconds());
    return Median(v);
  }
  double MedianOf(double Figures::*field) const {
    std::vector<double> v;
    for (const Figures& f : runs) v.push_back(f.*field);
    return Median(v);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string directory = argc > 3 ? argv[3] : "/var/tmp";
  const std::string only = argc > 4 ? argv[4] : "";
  const std::size_t size = mib * kMiB;
  const std::string source = directory + "/capture_file.source";
  const std::string target = directory + "/capture_file.target";

  try {
    WriteFileOfSize(source, size);
    Row loop{"plain recv+write loop (64 KiB)", {}};
    Row component{"TLinkhold::CaptureFile", {}};
    // One warm-up of each, then the measured runs, alternating which goes first.
    for (int run = -1; run < runs; ++run) {
      for (int turn = 0; turn < 2; ++turn) {
        const bool componentTurn = (turn == 0) == (run % 2 == 0);
        if (!only.empty() && (only == "component") != componentTurn) continue;
        unlink(target.c_str());
        Prefault(directory, size);
        const Figures f = componentTurn ? Component(source, target, size) : PlainLoop(source, target);
        struct stat info {};
        Check(stat(target.c_str(), &info) == 0 && static_cast<std::size_t>(info.st_size) == size, "the target's size");
        if (run >= 0) (componentTurn ? component : loop).runs.push_back(f);
      }
    }
    unlink(target.c_str());
    unlink(source.c_str());

    std::printf("%zu MiB from a loopback sendfile sender into %s, %d runs each (medians; min-max of wall s)\n\n", mib,
                directory.c_str(), runs);
    std::printf("| receiver | wall s | MiB/s | user s | sys s | CPU s | MiB/s vs loop | CPU vs loop |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Row* row : {&loop, &component}) {
      if (row->runs.empty()) continue;
      double low = 1e9;
      double high = 0;
      for (const Figures& f : row->runs) low = std::min(low, f.seconds), high = std::max(high, f.seconds);
      const double rate = static_cast<double>(mib) / row->MedianSeconds();
      const Row& base = loop.runs.empty() ? *row : loop;
      const double loopRate = static_cast<double>(mib) / base.MedianSeconds();
      std::printf("| %s | %.3f (%.3f-%.3f) | %.0f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", row->name.c_str(),
                  row->MedianSeconds(), low, high, rate, row->MedianOf(&Figures::userSeconds),
                  row->MedianOf(&Figures::systemSeconds), row->MedianCpu(), rate / loopRate,
                  row->MedianCpu() / base.MedianCpu());
    }
  } catch (const std::exception& e) {
    unlink(target.c_str());
    unlink(source.c_str());
    std::fprintf(stderr, "capture_file: %s\n", e.what());
    return 1;
  }
  return 0;
}
