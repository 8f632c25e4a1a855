/*
 * Tracks which bytes of a file of fixed size are written, as non-overlapping runs keyed by their
 * first byte, each tagged with the source that wrote it last, plus FDone, the running count of
 * written bytes. Written cuts the new range out of the runs with Cut, inserts it, then joins it
 * with touching runs of the same source. Missing walks the runs for gaps, and DoneIn counts from
 * those gaps. Forget cuts every run of one source, so its bytes count as missing again.
 */
#include "app/Pieces.h"

#include <algorithm>
#include <iterator>

namespace ftpmain {

void TPieces::Cut(std::uint64_t Begin, std::uint64_t End) {
  auto it = FRuns.lower_bound(Begin);
  // A run that starts before Begin and reaches into the cut keeps its head.
  if (it != FRuns.begin()) {
    auto before = std::prev(it);
    // Example: a run [0,100) cut by [40,60) keeps [0,40) here and, since it reaches past End,
    // gains a new run [60,100); FDone drops by 20 in all.
    if (before->second.End > Begin) {
      const Run tail = before->second;
      before->second.End = Begin;
      FDone -= tail.End - Begin;
      if (tail.End > End) {
        FRuns[End] = tail;
        FDone += tail.End - End;
        return;
      }
    }
  }
  while (it != FRuns.end() && it->first < End) {
    const Run run = it->second;
    FDone -= run.End - it->first;
    it = FRuns.erase(it);
    if (run.End > End) {
      FRuns[End] = run;
      FDone += run.End - End;
      break;
    }
  }
}

std::uint64_t TPieces::Written(int Source, std::uint64_t Offset, std::uint64_t Count) {
  // Bytes past FSize are dropped; a write wholly past the end, or with Count 0, records nothing
  // and returns 0.
  const std::uint64_t end = std::min(FSize, Offset + Count);
  if (Offset >= end) return 0;
  // Measured before Cut so the result counts only bytes that were missing: rewriting 10 written
  // bytes returns 0.
  const std::uint64_t alreadyDone = DoneIn({Offset, end});
  Cut(Offset, end);
  FRuns[Offset] = {end, Source};
  FDone += end - Offset;
  // Joins with a neighbour of the same source, so a source's bytes stay
  // one run however many blocks brought them.
  auto it = FRuns.find(Offset);
  if (it != FRuns.begin()) {
    auto prev = std::prev(it);
    if (prev->second.End == Offset && prev->second.Source == Source) {
      prev->second.End = end;
      FRuns.erase(it);
      it = prev;
    }
  }
  auto next = std::next(it);
  if (next != FRuns.end() && next->first == it->second.End && next->second.Source == Source) {
    it->second.End = next->second.End;
    FRuns.erase(next);
  }
  return (end - Offset) - alreadyDone;
}

std::vector<TByteRange> TPieces::Missing(TByteRange Within) const {
  std::vector<TByteRange> gaps;
  std::uint64_t at = Within.Begin;
  const std::uint64_t end = std::min(Within.End, FSize);
  auto it = FRuns.upper_bound(at);
  // Steps back to the run that starts at or before Begin, since it may cover Begin.
  if (it != FRuns.begin()) --it;
  for (; it != FRuns.end() && at < end; ++it) {
    if (it->second.End <= at) continue;
    if (it->first >= end) break;
    if (it->first > at) gaps.push_back({at, it->first});
    at = std::max(at, it->second.End);
  }
  if (at < end) gaps.push_back({at, end});
  return gaps;
}

std::uint64_t TPieces::DoneIn(TByteRange Within) const {
  std::uint64_t missing = 0;
  for (const TByteRange& gap : Missing(Within)) missing += gap.Size();
  const std::uint64_t end = std::min(Within.End, FSize);
  return end > Within.Begin ? end - Within.Begin - missing : 0;
}

std::vector<TByteRange> TPieces::WrittenBy(int Source) const {
  std::vector<TByteRange> ranges;
  for (const auto& [begin, run] : FRuns)
    if (run.Source == Source) ranges.push_back({begin, run.End});
  return ranges;
}

void TPieces::Forget(int Source) {
  for (const TByteRange& range : WrittenBy(Source)) Cut(range.Begin, range.End);
}

}  // namespace ftpmain
