// Who fetches which range of a file that several sources serve: the start
// of each source, a finished source's steal, the end game, the drop of a
// silent source and the call for another host. It keeps no socket and no
// clock of its own: every call is given the time, so a test plays a
// timeline through it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Pieces.h"

namespace ftpmain {

using TPolicyClock = std::chrono::steady_clock;
using TPolicyTime = TPolicyClock::time_point;

struct TPolicyLimits {
  // A source that brings no byte for this long is dropped.
  std::chrono::milliseconds Silence{10000};
  // One source that would need longer than this for its rest calls for
  // another host.
  std::chrono::milliseconds LoneRestLimit{30000};
  // A source's rate is what it brought over this window.
  std::chrono::milliseconds RateWindow{5000};
  // Ranges are cut at multiples of Align, and a range is split only when
  // both halves keep at least MinPiece: each piece costs a new data
  // connection.
  std::uint64_t Align = 64 * 1024;
  std::uint64_t MinPiece = 256 * 1024;
  int MaxSources = 3;
};

// What the policy asks of the driver.
struct TSourceOrder {
  enum Kind {
    Drop,     // end the source's transfer: it failed (Reason); its rest goes on elsewhere
    Stop,     // end the source's transfer: another source has brought its rest
    AddHost,  // start another host: it will find work
  };
  Kind What;
  int Source = -1;  // -1 for AddHost
  std::string Reason;
  bool operator==(const TSourceOrder&) const = default;
};

class TSourcePolicy {
 public:
  TSourcePolicy(TPieces& Pieces, TPolicyLimits Limits = {}) : FPieces(Pieces), FLimits(Limits) {}

  // A new source (a host logged in and ready); its id.
  int Join(TPolicyTime Now);
  // The next range for `Source`, which has none running: missing bytes
  // nobody fetches, else half of the rest of the source that would end
  // last, else (the end game) that source's rest as a duplicate. None:
  // nothing is left for it. The end game is only for a source with a known
  // rate, above the slowest's.
  std::optional<TByteRange> Work(int Source, TPolicyTime Now);
  // `Source` brought `Count` bytes at the end of what it had. Returns how
  // many of them lie within its range (the rest is to be thrown away); once
  // its range is done, Running(Source) is false.
  std::uint64_t Received(int Source, std::uint64_t Count, TPolicyTime Now);
  // The source's transfer ended (a break, a refusal, a drop): its rest goes
  // back to the missing bytes.
  void Leave(int Source);
  // The orders due at `Now`. `HostWaiting`: another host could serve.
  std::vector<TSourceOrder> Check(TPolicyTime Now, bool HostWaiting);

  // What a source fetches now, and where it stands.
  bool Running(int Source) const;
  TByteRange Range(int Source) const;
  std::uint64_t Next(int Source) const;
  // Bytes per second over the rate window; none while unknown.
  std::optional<double> Rate(int Source, TPolicyTime Now) const;
  int Active() const;

 private:
  struct Sample {
    TPolicyTime At;
    std::uint64_t Total;
  };
  struct Source {
    bool Running = false;
    TByteRange Range;
    std::uint64_t Next = 0;
    TPolicyTime Started;
    TPolicyTime LastByte;
    std::uint64_t Total = 0;      // bytes ever brought
    std::vector<Sample> Samples;  // within the rate window
  };
  // Missing bytes that no running source is fetching.
  std::vector<TByteRange> Unclaimed() const;
  // Seconds the source needs for its rest at its rate; a huge value while
  // its rate is unknown.
  double ExpectedRest(const Source& source, TPolicyTime Now) const;
  std::uint64_t RestBytes(const Source& source) const;
  std::optional<int> LastToFinish(int Except, TPolicyTime Now, bool Splittable) const;
  std::optional<double> RateOf(const Source& source, TPolicyTime Now) const;
  std::uint64_t AlignUp(std::uint64_t Offset) const;
  void Start(Source& source, TByteRange Range, TPolicyTime Now);

  TPieces& FPieces;
  TPolicyLimits FLimits;
  std::map<int, Source> FSources;
  int FNextId = 0;
};

}  // namespace ftpmain
