// A small client for the mirrors benchmark: fetches one file from several
// FTP hosts at once with the program's sources (TMirrorSources), anonymously.
//
//   mirrors_download PORT REMOTE LOCAL HOST...
//
// Prints the bytes moved and the rate of new bytes over the last 5 % of the
// file; exit code 0 when the file is whole.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/MirrorSources.h"

namespace {

using Clock = std::chrono::steady_clock;

class BenchView final : public ftpmain::TSourcesView {
 public:
  void Progress(std::uint64_t Done, std::uint64_t Total) override {
    const auto now = Clock::now();
    if (tailStart == Clock::time_point{} && Done * 20 >= Total * 19) {
      tailStart = now;
      tailFrom = Done;
    }
    last = now;
    done = Done;
  }
  void Log(const std::string& Line) override { std::fprintf(stderr, "%s\n", Line.c_str()); }
  bool Stopped() const override { return false; }

  Clock::time_point tailStart{}, last{};
  std::uint64_t tailFrom = 0, done = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s PORT REMOTE LOCAL HOST...\n", argv[0]);
    return 2;
  }
  ftpmain::TSourcesSetup setup;
  setup.Port = std::atoi(argv[1]);
  setup.UserID = "anonymous";
  setup.Password = "bench@example.com";
  std::vector<ftpmain::TSourceHost> hosts;
  for (int i = 4; i < argc; ++i) hosts.push_back({argv[i], argv[2]});
  BenchView view;
  ftpmain::TMirrorSources sources(view, setup);
  const auto result = sources.Fetch(hosts, argv[3]);
  if (result != ftpmain::TSourcesResult::Complete) {
    std::fprintf(stderr, "mirrors_download: %s\n", sources.Failure().c_str());
    return 1;
  }
  const double tail = std::chrono::duration<double>(view.last - view.tailStart).count();
  std::printf("moved %llu of %llu bytes; tail %.2f MiB/s\n", static_cast<unsigned long long>(sources.Fetched()),
              static_cast<unsigned long long>(sources.Size()),
              tail > 0 ? static_cast<double>(view.done - view.tailFrom) / tail / 1048576.0 : 0.0);
  return 0;
}
