// The one owner of a file fetched from several sources: its size, which
// bytes are written and by which source, and which are still missing.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace ftpmain {

// Bytes [Begin, End) of the file.
struct TByteRange {
  std::uint64_t Begin = 0;
  std::uint64_t End = 0;
  std::uint64_t Size() const { return End > Begin ? End - Begin : 0; }
  bool Empty() const { return End <= Begin; }
  bool operator==(const TByteRange&) const = default;
};

class TPieces {
 public:
  explicit TPieces(std::uint64_t Size) : FSize(Size) {}

  std::uint64_t Size() const { return FSize; }
  // Records that `Source` wrote [Offset, Offset + Count) (cut at the size).
  // A byte written again belongs to its later writer. Returns the bytes
  // that were missing before.
  std::uint64_t Written(int Source, std::uint64_t Offset, std::uint64_t Count);
  std::uint64_t DoneBytes() const { return FDone; }
  bool Complete() const { return FDone == FSize; }
  // The missing ranges within `Within`, in order.
  std::vector<TByteRange> Missing(TByteRange Within) const;
  std::vector<TByteRange> Missing() const { return Missing({0, FSize}); }
  // How many bytes of `Within` are written.
  std::uint64_t DoneIn(TByteRange Within) const;
  // The ranges whose bytes `Source` wrote last, in order.
  std::vector<TByteRange> WrittenBy(int Source) const;
  // Every byte that `Source` wrote counts as missing again (its bytes were
  // found bad).
  void Forget(int Source);

 private:
  struct Run {
    std::uint64_t End;
    int Source;
  };
  // Removes [Begin, End) from the written runs, keeping what lies outside.
  void Cut(std::uint64_t Begin, std::uint64_t End);

  std::uint64_t FSize;
  std::uint64_t FDone = 0;
  // Written runs by their first byte; they never overlap.
  std::map<std::uint64_t, Run> FRuns;
};

}  // namespace ftpmain
