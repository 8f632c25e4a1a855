// Small portable helpers of the layer: the string list that loads a text
// file, the random generator and the re-entrant lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace px {

class TStringList final {
 public:
  // Loads the lines of a text file, replacing the list. A line ends at CR,
  // LF or CR LF; a last line without an end counts; reading stops at the
  // first zero byte. Throws EFOpenError when the file cannot be opened.
  void LoadFromFile(const std::string& fileName);
  // The same cutting rules applied to bytes already in memory.
  void SetText(const std::string& text);
  void Add(std::string line) { lines_.push_back(std::move(line)); }
  void Clear() { lines_.clear(); }
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int index) const { return lines_.at(static_cast<std::size_t>(index)); }

 private:
  std::vector<std::string> lines_;
};

// The random generator: seeded explicitly, then draws uniformly.
void RandSeed(std::uint32_t seed);
// A number from 0 to range - 1, each with the same chance; 0 when range <= 0.
int Random(int range);

// A re-entrant lock (critical section).
class TCriticalSection final {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace px
