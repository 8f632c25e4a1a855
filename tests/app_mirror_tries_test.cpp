// The order of tries drawn from a mirror list: the chosen line first, the
// other lines in the order of the draws, the fallback last, nothing twice,
// four at most.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/MirrorTries.h"

namespace {

using ftpmain::MirrorTries;
using ftpmain::TMirrorEntry;

const TMirrorEntry kFallback{"fallback", "px_cab120.exe"};

std::vector<std::string> Hosts(const std::vector<TMirrorEntry>& tries) {
  std::vector<std::string> hosts;
  for (const TMirrorEntry& entry : tries) hosts.push_back(entry.Host + " " + entry.InstallerName);
  return hosts;
}

// Draws that always take the first of what is left: the other lines then
// come in list order, which makes the cases readable.
std::size_t FirstLeft(std::size_t) { return 0; }

TEST(MirrorTries, OrderOfTries) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::size_t chosen;
    std::vector<std::string> tries;
  } cases[] = {
      {"no list: the fallback alone", {}, 0, {"fallback px_cab120.exe"}},
      {"one line, then the fallback", {"a x.exe"}, 0, {"a x.exe", "fallback px_cab120.exe"}},
      {"the chosen line first", {"a x.exe", "b y.exe", "c z.exe"}, 2,
       {"c z.exe", "a x.exe", "b y.exe", "fallback px_cab120.exe"}},
      {"three lines of many, then the fallback", {"a 1", "b 2", "c 3", "d 4", "e 5", "f 6"}, 1,
       {"b 2", "a 1", "c 3", "fallback px_cab120.exe"}},
      {"a line listed again is skipped", {"a 1", "a 1", "a 1", "b 2"}, 0, {"a 1", "b 2", "fallback px_cab120.exe"}},
      {"the same host with another file is another entry", {"a 1", "a 2"}, 0, {"a 1", "a 2", "fallback px_cab120.exe"}},
      {"the fallback listed is tried once, in its place", {"fallback px_cab120.exe", "b 2"}, 0,
       {"fallback px_cab120.exe", "b 2"}},
      {"empty lines count once", {"", "", "a 1"}, 0, {" ", "a 1", "fallback px_cab120.exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hosts(MirrorTries(c.lines, c.chosen, kFallback, FirstLeft)), c.tries);
  }
}

// With a fair draw every other line can come second, each about as often.
TEST(MirrorTries, EveryOtherLineCanFollow) {
  const std::vector<std::string> lines{"a 1", "b 2", "c 3", "d 4", "e 5"};
  std::mt19937 generator(12345);
  auto draw = [&](std::size_t range) { return std::uniform_int_distribution<std::size_t>(0, range - 1)(generator); };
  std::map<std::string, int> second;
  constexpr int kRuns = 4000;
  for (int run = 0; run < kRuns; ++run) {
    const std::vector<TMirrorEntry> tries = MirrorTries(lines, 0, kFallback, draw);
    ASSERT_EQ(tries.size(), 4u);
    ++second[tries[1].Host];
  }
  EXPECT_EQ(second.size(), 4u);
  for (const auto& [host, count] : second) {
    // 1000 expected; far outside chance at these bounds.
    EXPECT_GT(count, 850) << host;
    EXPECT_LT(count, 1150) << host;
  }
}

}  // namespace
