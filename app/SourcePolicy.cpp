#include "app/SourcePolicy.h"

#include <algorithm>
#include <limits>

namespace ftpmain {

namespace {

double Seconds(TPolicyClock::duration d) { return std::chrono::duration<double>(d).count(); }

constexpr double kUnknownRest = std::numeric_limits<double>::infinity();
constexpr auto kSampleStep = std::chrono::milliseconds(100);

}  // namespace

int TSourcePolicy::Join(TPolicyTime Now) {
  Source source;
  source.Started = source.LastByte = Now;
  FSources[FNextId] = source;
  return FNextId++;
}

void TSourcePolicy::Start(Source& source, TByteRange Range, TPolicyTime Now) {
  source.Running = true;
  source.Range = Range;
  source.Next = Range.Begin;
  // A new range is a new data connection: its silence counts from now,
  // while the rate of the host goes on.
  source.LastByte = Now;
  if (source.Samples.empty()) source.Started = Now;
}

std::optional<TByteRange> TSourcePolicy::Work(int Id, TPolicyTime Now) {
  auto found = FSources.find(Id);
  if (found == FSources.end()) return std::nullopt;
  Source& asker = found->second;
  if (const std::vector<TByteRange> free = Unclaimed(); !free.empty()) {
    Start(asker, free.front(), Now);
    return asker.Range;
  }
  // Half of the rest of the source that would end last, cut on a boundary.
  if (const std::optional<int> victimId = LastToFinish(Id, Now, true)) {
    Source& victim = FSources[*victimId];
    const std::uint64_t rest = victim.Range.End - victim.Next;
    const std::uint64_t cut = AlignUp(victim.Next + rest / 2);
    const TByteRange taken{cut, victim.Range.End};
    victim.Range.End = cut;
    Start(asker, taken, Now);
    return asker.Range;
  }
  // The end game: what the slowest still lacks, fetched a second time by a
  // faster source; the first to reach the end wins.
  if (const std::optional<int> slowId = LastToFinish(Id, Now, false)) {
    const Source& slow = FSources[*slowId];
    const std::optional<double> askerRate = RateOf(asker, Now);
    const std::optional<double> slowRate = RateOf(slow, Now);
    // Only a source that has shown its rate is known to be faster: a host
    // that just joined does not fetch a copy of a range too small to split.
    if (askerRate && (!slowRate || *askerRate > *slowRate)) {
      Start(asker, {slow.Next, slow.Range.End}, Now);
      return asker.Range;
    }
  }
  asker.Running = false;
  return std::nullopt;
}

std::uint64_t TSourcePolicy::Received(int Id, std::uint64_t Count, TPolicyTime Now) {
  auto found = FSources.find(Id);
  if (found == FSources.end() || !found->second.Running) return 0;
  Source& source = found->second;
  const std::uint64_t within = std::min(Count, source.Range.End - source.Next);
  if (within > 0) {
    FPieces.Written(Id, source.Next, within);
    source.Next += within;
    source.Total += within;
    source.LastByte = Now;
    // Blocks within a tenth of a second share a sample: a fast source
    // keeps a few dozen samples, not one per block.
    if (!source.Samples.empty() && Now - source.Samples.back().At < kSampleStep) {
      source.Samples.back().Total = source.Total;
    } else {
      source.Samples.push_back({Now, source.Total});
    }
    // Samples older than the window go, but one stays at or before its
    // start, so the rate spans the whole window.
    while (source.Samples.size() > 2 && Now - source.Samples[1].At >= FLimits.RateWindow) {
      source.Samples.erase(source.Samples.begin());
    }
  }
  if (source.Next >= source.Range.End) source.Running = false;
  return within;
}

void TSourcePolicy::Leave(int Id) {
  auto found = FSources.find(Id);
  if (found != FSources.end()) found->second.Running = false;
}

std::vector<TSourceOrder> TSourcePolicy::Check(TPolicyTime Now, bool HostWaiting) {
  std::vector<TSourceOrder> orders;
  for (auto& [id, source] : FSources) {
    if (!source.Running) continue;
    if (RestBytes(source) == 0) {
      // Another source brought the rest first (the end game).
      source.Running = false;
      orders.push_back({TSourceOrder::Stop, id, "another source brought the rest"});
    } else if (Now - source.LastByte >= FLimits.Silence) {
      source.Running = false;
      orders.push_back({TSourceOrder::Drop, id,
                        "no byte for " + std::to_string(FLimits.Silence.count() / 1000) + " s"});
    }
  }
  const int active = Active();
  if (HostWaiting && active < FLimits.MaxSources && !FPieces.Complete()) {
    bool wanted = !Unclaimed().empty();
    if (!wanted && active == 1) {
      for (const auto& [id, source] : FSources) {
        if (source.Running && ExpectedRest(source, Now) > Seconds(FLimits.LoneRestLimit) &&
            RestBytes(source) >= 2 * FLimits.MinPiece) {
          // Only once its rate is known: a source just started is not slow.
          if (RateOf(source, Now)) wanted = true;
        }
      }
    }
    if (wanted) orders.push_back({TSourceOrder::AddHost, -1, {}});
  }
  return orders;
}

bool TSourcePolicy::Running(int Id) const {
  auto found = FSources.find(Id);
  return found != FSources.end() && found->second.Running;
}

TByteRange TSourcePolicy::Range(int Id) const {
  auto found = FSources.find(Id);
  return found == FSources.end() ? TByteRange{} : found->second.Range;
}

std::uint64_t TSourcePolicy::Next(int Id) const {
  auto found = FSources.find(Id);
  return found == FSources.end() ? 0 : found->second.Next;
}

std::optional<double> TSourcePolicy::Rate(int Id, TPolicyTime Now) const {
  auto found = FSources.find(Id);
  return found == FSources.end() ? std::nullopt : RateOf(found->second, Now);
}

int TSourcePolicy::Active() const {
  return static_cast<int>(
      std::count_if(FSources.begin(), FSources.end(), [](const auto& entry) { return entry.second.Running; }));
}

std::vector<TByteRange> TSourcePolicy::Unclaimed() const {
  std::vector<TByteRange> free = FPieces.Missing();
  for (const auto& [id, source] : FSources) {
    if (!source.Running) continue;
    std::vector<TByteRange> rest;
    for (const TByteRange& gap : free) {
      // The part of the gap outside [Next, End) of this source.
      if (source.Range.End <= gap.Begin || source.Next >= gap.End) {
        rest.push_back(gap);
        continue;
      }
      if (gap.Begin < source.Next) rest.push_back({gap.Begin, source.Next});
      if (source.Range.End < gap.End) rest.push_back({source.Range.End, gap.End});
    }
    free = std::move(rest);
  }
  return free;
}

std::uint64_t TSourcePolicy::RestBytes(const Source& source) const {
  return source.Next >= source.Range.End ? 0 : source.Range.End - source.Next - FPieces.DoneIn({source.Next, source.Range.End});
}

std::optional<double> TSourcePolicy::RateOf(const Source& source, TPolicyTime Now) const {
  if (source.Samples.empty()) return std::nullopt;
  const Sample& first = source.Samples.front();
  // The window runs from the oldest sample kept (or the source's start,
  // while it is younger than the window) to now.
  const bool young = Now - source.Started < FLimits.RateWindow;
  const TPolicyTime from = young ? source.Started : first.At;
  const std::uint64_t base = young ? 0 : first.Total;
  const double span = Seconds(Now - from);
  if (span < 1.0) return std::nullopt;
  return static_cast<double>(source.Total - base) / span;
}

double TSourcePolicy::ExpectedRest(const Source& source, TPolicyTime Now) const {
  const std::optional<double> rate = RateOf(source, Now);
  if (!rate || *rate <= 0) return kUnknownRest;
  return static_cast<double>(RestBytes(source)) / *rate;
}

std::optional<int> TSourcePolicy::LastToFinish(int Except, TPolicyTime Now, bool Splittable) const {
  std::optional<int> last;
  double lastRest = -1;
  for (const auto& [id, source] : FSources) {
    if (id == Except || !source.Running || RestBytes(source) == 0) continue;
    if (Splittable) {
      // Both halves must keep a piece worth a data connection.
      const std::uint64_t rest = source.Range.End - source.Next;
      const std::uint64_t cut = AlignUp(source.Next + rest / 2);
      if (cut - source.Next < FLimits.MinPiece || source.Range.End <= cut ||
          source.Range.End - cut < FLimits.MinPiece) {
        continue;
      }
    }
    const double rest = ExpectedRest(source, Now);
    if (rest > lastRest) {
      lastRest = rest;
      last = id;
    }
  }
  return last;
}

std::uint64_t TSourcePolicy::AlignUp(std::uint64_t Offset) const {
  const std::uint64_t align = std::max<std::uint64_t>(FLimits.Align, 1);
  return (Offset + align - 1) / align * align;
}

}  // namespace ftpmain
