// The piece storage of a file fetched from several sources, and the policy
// that hands out its ranges, played as timelines on an injected clock.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/Pieces.h"
#include "app/SourcePolicy.h"

namespace {

using ftpmain::TByteRange;
using ftpmain::TPieces;
using ftpmain::TPolicyTime;
using ftpmain::TSourceOrder;
using ftpmain::TSourcePolicy;

// Binary units: K is 1024 bytes and M is 1024 K.
constexpr std::uint64_t K = 1024;
constexpr std::uint64_t M = 1024 * K;

// Ranges read in KiB: "0K-4096K".
std::string Text(TByteRange range) {
  // Integer division drops any bytes below a KiB boundary. Every range in these tests is
  // KiB-aligned, so the text is exact.
  return std::to_string(range.Begin / K) + "K-" + std::to_string(range.End / K) + "K";
}

std::string Text(const std::vector<TByteRange>& ranges) {
  std::string text;
  // Ranges are joined with one blank; an empty list gives "", which the cases use for "none".
  for (const TByteRange& range : ranges) text += (text.empty() ? "" : " ") + Text(range);
  return text;
}

// Written returns how many bytes were not done before the write, and a later write takes ownership
// of the bytes it covers. For example, source 0 writes 0K-16K, then source 1 writes 8K-24K: 8K is
// new, and 8K-16K passes to source 1.
TEST(Pieces, WritersAndGaps) {
  struct Write {
    int source;
    std::uint64_t offset, count, newlyDone;
  };
  const struct {
    const char* name;
    std::vector<Write> writes;
    const char* missing;
    const char* byA;  // source 0
    const char* byB;  // source 1
  } cases[] = {
      {"nothing written", {}, "0K-64K", "", ""},
      {"blocks of one source join into one run", {{0, 0, 4 * K, 4 * K}, {0, 4 * K, 4 * K, 4 * K}}, "8K-64K", "0K-8K", ""},
      {"a later writer owns what it wrote again",
       {{0, 0, 16 * K, 16 * K}, {1, 8 * K, 16 * K, 8 * K}},
       "24K-64K",
       "0K-8K",
       "8K-24K"},
      {"a write inside another source's run splits it",
       {{0, 0, 32 * K, 32 * K}, {1, 8 * K, 8 * K, 0}},
       "32K-64K",
       "0K-8K 16K-32K",
       "8K-16K"},
      {"gaps between ranges of two sources", {{0, 0, 8 * K, 8 * K}, {1, 32 * K, 8 * K, 8 * K}}, "8K-32K 40K-64K", "0K-8K", "32K-40K"},
      {"a write past the size is cut at it", {{1, 60 * K, 8 * K, 4 * K}}, "0K-60K", "", "60K-64K"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPieces pieces(64 * K);
    std::uint64_t done = 0;
    for (const Write& w : c.writes) {
      // The sum of the returns must equal DoneBytes, so bytes written twice are never counted
      // twice.
      EXPECT_EQ(pieces.Written(w.source, w.offset, w.count), w.newlyDone);
      done += w.newlyDone;
    }
    EXPECT_EQ(pieces.DoneBytes(), done);
    EXPECT_EQ(Text(pieces.Missing()), c.missing);
    EXPECT_EQ(Text(pieces.WrittenBy(0)), c.byA);
    EXPECT_EQ(Text(pieces.WrittenBy(1)), c.byB);
  }
}

// The bytes of a source found bad count as missing again, and only those.
TEST(Pieces, ForgetMakesOneSourcesBytesMissing) {
  TPieces pieces(64 * K);
  // The file ends up complete, with source 0 owning 0K-16K and 32K-64K and source 1 owning
  // 16K-32K.
  pieces.Written(0, 0, 16 * K);
  pieces.Written(1, 16 * K, 16 * K);
  pieces.Written(0, 32 * K, 32 * K);
  ASSERT_TRUE(pieces.Complete());
  pieces.Forget(0);
  EXPECT_EQ(Text(pieces.Missing()), "0K-16K 32K-64K");
  // Forgetting source 0 takes its 48K away and leaves the 16K written by source 1: 64K - 48K =
  // 16K.
  EXPECT_EQ(pieces.DoneBytes(), 16 * K);
  EXPECT_EQ(Text(pieces.WrittenBy(1)), "16K-32K");
}

// One step of a timeline: at `ms`, `op` on `source` with `kib` KiB; the
// policy's answer must read `expect`.
//   join   a new source (expect: its id)
//   work   the next range of the source ("none" when there is nothing)
//   recv   bytes arrived (expect: how many KiB count)
//   leave  the source's transfer ended
//   check  the orders due, no host waiting; "check+" with a host waiting
struct Step {
  int ms;
  const char* op;
  int source;
  // Used only by "recv".
  std::uint64_t kib;
  const char* expect;
};

// Orders are printed in the order Check returns them, so a timeline checks their order as well.
std::string Orders(const std::vector<TSourceOrder>& orders) {
  std::string text;
  for (const TSourceOrder& o : orders) {
    if (!text.empty()) text += ", ";
    switch (o.What) {
      case TSourceOrder::Drop: text += "drop " + std::to_string(o.Source) + " (" + o.Reason + ")"; break;
      case TSourceOrder::Stop: text += "stop " + std::to_string(o.Source); break;
      case TSourceOrder::AddHost: text += "add host"; break;
    }
  }
  return text;
}

struct Timeline {
  const char* name;
  std::uint64_t size;
  std::vector<Step> steps;
  // The default "" means the whole file must be done when the timeline ends.
  const char* missingAtEnd = "";
};

void Play(const Timeline& t) {
  TPieces pieces(t.size);
  // The end check reads pieces, which only the policy's calls change, so the policy records what
  // it receives there.
  TSourcePolicy policy(pieces);
  const TPolicyTime zero{};
  for (const Step& s : t.steps) {
    // Each step's time is an offset from a zero time point, so only the differences between steps
    // matter.
    const TPolicyTime now = zero + std::chrono::milliseconds(s.ms);
    const std::string op = s.op;
    SCOPED_TRACE(std::to_string(s.ms) + " ms: " + op + " " + std::to_string(s.source));
    std::string got;
    if (op == "join") {
      got = std::to_string(policy.Join(now));
    } else if (op == "work") {
      const auto range = policy.Work(s.source, now);
      got = range ? Text(*range) : "none";
    } else if (op == "recv") {
      // Received returns the bytes that count. Bytes past a source's cut do not count, e.g. 2048
      // KiB sent but 1408 counted.
      got = std::to_string(policy.Received(s.source, s.kib * K, now) / K);
    } else if (op == "leave") {
      policy.Leave(s.source);
      got = "";
    } else if (op == "check" || op == "check+") {
      got = Orders(policy.Check(now, op == "check+"));
    } else {
      // FAIL returns from Play, so an unknown step ends the timeline.
      FAIL() << "unknown step " << op;
    }
    EXPECT_EQ(got, s.expect);
  }
  EXPECT_EQ(Text(pieces.Missing()), t.missingAtEnd);
}

// gtest prints a parameter through this, showing the timeline's name rather than its bytes.
void PrintTo(const Timeline& t, std::ostream* os) { *os << t.name; }

class SourcePolicyTimeline : public testing::TestWithParam<Timeline> {};

TEST_P(SourcePolicyTimeline, Plays) { Play(GetParam()); }

// A worked split, from the case "lone source needs over 30 s". At 2000 ms the source has 2048K
// after 2 s, so 1 MiB/s, and its 62 MiB rest needs 62 s, over 30 s. A waiting host is asked for,
// and it takes half of 2048K-65536K: 2048K + 63488K / 2 = 33792K. The silent-source case drops
// source 1 at 11000 ms, exactly 10 s after its last byte, but not at 10999 ms.
const Timeline kTimelines[] = {
    {"the first source takes the file, each next one half of the slowest's rest",
     12 * M,
     {{0, "join", 0, 0, "0"},
      {0, "work", 0, 0, "0K-12288K"},
      {0, "join", 1, 0, "1"},
      {0, "work", 1, 0, "6144K-12288K"},
      {0, "join", 2, 0, "2"},
      {0, "work", 2, 0, "3072K-6144K"},
      {1000, "recv", 0, 3 * 1024, "3072"},
      {1000, "recv", 1, 6 * 1024, "6144"},
      {1000, "recv", 2, 3 * 1024, "3072"}}},
    {"a finished source takes half of the rest of the source that ends last",
     12 * M,
     {{0, "join", 0, 0, "0"},
      {0, "work", 0, 0, "0K-12288K"},
      {0, "join", 1, 0, "1"},
      {0, "work", 1, 0, "6144K-12288K"},
      {0, "join", 2, 0, "2"},
      {0, "work", 2, 0, "3072K-6144K"},
      {1000, "recv", 0, 3 * 1024, "3072"},
      {1000, "recv", 1, 1024, "1024"},
      {1000, "recv", 2, 256, "256"},
      // Source 1 needs 5 s for its rest, source 2 11 s: source 2 is split
      // at 3328K + 2816K / 2 = 4736K.
      {1000, "work", 0, 0, "4736K-6144K"},
      // Source 2 now ends at the cut: what it sends past it does not count.
      {2000, "recv", 2, 2048, "1408"},
      {2000, "recv", 0, 1408, "1408"},
      {2000, "recv", 1, 5 * 1024, "5120"}}},
    {"the end game: the fast source fetches the slow one's rest, the first to finish wins",
     1 * M,
     {{0, "join", 0, 0, "0"},
      {0, "work", 0, 0, "0K-1024K"},
      {0, "join", 1, 0, "1"},
      {0, "work", 1, 0, "512K-1024K"},
      {1000, "recv", 0, 512, "512"},
      {1000, "recv", 1, 64, "64"},
      // 448K left to source 1: too little to split in two pieces.
      {1000, "work", 0, 0, "576K-1024K"},
      {1500, "recv", 0, 448, "448"},
      {1500, "check", 0, 0, "stop 1"},
      {1500, "work", 0, 0, "none"}}},
    {"the end game is not given to a slower source",
     1 * M,
     {{0, "join", 0, 0, "0"},
      {0, "work", 0, 0, "0K-1024K"},
      {1000, "join", 1, 0, "1"},
      {1000, "work", 1, 0, "512K-1024K"},
      // 448 KiB/s against 256 KiB/s.
      {2000, "recv", 1, 448, "448"},
      {2000, "recv", 0, 512, "512"},
      {2000, "work", 0, 0, "none"},
      {2100, "recv", 1, 64, "64"}}},
    {"a host that just joined gets no copy of a range too small to split",
     256 * K,
     {{0, "join", 0, 0, "0"},
      {0, "work", 0, 0, "0K-256K"},
      {0, "join", 1, 0, "1"},
      {0, "work", 1, 0, "none"},
      {1000, "recv", 0, 256, "256"}}},
    {"a source silent for 10 s is dropped; its rest goes on from where it stopped",
     8 * M,
     {{0, "join", 0, 0, "0"},
      {0, "work", 0, 0, "0K-8192K"},
      {0, "join", 1, 0, "1"},
      {0, "work", 1, 0, "4096K-8192K"},
      {1000, "recv", 0, 1024, "1024"},
      {1000, "recv", 1, 1024, "1024"},
      {5000, "recv", 0, 1024, "1024"},
      {10999, "check+", 0, 0, ""},
      {11000, "check+", 0, 0, "drop 1 (no byte for 10 s), add host"},
      {11000, "join", 2, 0, "2"},
      {11000, "work", 2, 0, "5120K-8192K"}},
     "2048K-4096K 5120K-8192K"},
    {"a source whose transfer ended short is resumed where it stopped",
     8 * M,
     {{0, "join", 0, 0, "0"},
      {0, "work", 0, 0, "0K-8192K"},
      {1000, "recv", 0, 3 * 1024, "3072"},
      {1000, "leave", 0, 0, ""},
      {1000, "work", 0, 0, "3072K-8192K"},
      {2000, "recv", 0, 5 * 1024, "5120"}}},
    {"a lone source that needs over 30 s for its rest calls for another host, which takes half",
     64 * M,
     {{0, "join", 0, 0, "0"},
      {0, "work", 0, 0, "0K-65536K"},
      // No rate yet: not called slow.
      {500, "recv", 0, 512, "512"},
      {500, "check+", 0, 0, ""},
      {2000, "recv", 0, 1536, "1536"},
      // 62 MiB at 1 MiB/s: 62 s. Nothing without a host that could serve.
      {2000, "check", 0, 0, ""},
      {2000, "check+", 0, 0, "add host"},
      {2000, "join", 1, 0, "1"},
      {2000, "work", 1, 0, "33792K-65536K"}},
     "2048K-65536K"},
    {"a lone fast source does not call for another host",
     8 * M,
     {{0, "join", 0, 0, "0"},
      {0, "work", 0, 0, "0K-8192K"},
      {2000, "recv", 0, 2048, "2048"},
      {2000, "check+", 0, 0, ""}},
     "2048K-8192K"},
};

INSTANTIATE_TEST_SUITE_P(Timelines, SourcePolicyTimeline, testing::ValuesIn(kTimelines),
                         [](const testing::TestParamInfo<Timeline>& info) {
                           std::string name;
                           // Every character that is not a letter or digit becomes '_', because
                           // gtest test names must be identifiers. Two timelines whose names
                           // differ only in such characters would then collide.
                           for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
