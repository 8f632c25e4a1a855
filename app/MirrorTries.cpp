#include "app/MirrorTries.h"

#include <algorithm>
#include <numeric>

#include "net/HostAddress.h"

namespace ftpmain {

namespace {

// One server under two spellings ("[2001:db8::1]", "2001:DB8::1") is one
// host: the four tries must not go to one server twice.
bool SameEntry(const TMirrorEntry& a, const TMirrorEntry& b) {
  return lhold::ServerIdentity(a.Host) == lhold::ServerIdentity(b.Host) && a.InstallerName == b.InstallerName;
}

void AddUnlessTried(std::vector<TMirrorEntry>& tries, TMirrorEntry entry) {
  for (const TMirrorEntry& tried : tries)
    if (SameEntry(tried, entry)) return;
  tries.push_back(std::move(entry));
}

}  // namespace

std::vector<TMirrorEntry> MirrorTries(const std::vector<std::string>& Lines, std::size_t Chosen,
                                      const TMirrorEntry& Fallback,
                                      const std::function<std::size_t(std::size_t)>& Draw) {
  std::vector<TMirrorEntry> tries;
  if (Chosen < Lines.size()) tries.push_back(SplitMirrorEntry(Lines[Chosen]));
  // The other lines in random order, drawn one by one as a shuffle would
  // place them, only as far as the tries need.
  std::vector<std::size_t> others(Lines.size());
  std::iota(others.begin(), others.end(), std::size_t{0});
  if (Chosen < others.size()) others.erase(others.begin() + static_cast<std::ptrdiff_t>(Chosen));
  for (std::size_t next = 0; next < others.size() && tries.size() < kMaxTries - 1; ++next) {
    std::swap(others[next], others[next + Draw(others.size() - next)]);
    AddUnlessTried(tries, SplitMirrorEntry(Lines[others[next]]));
  }
  AddUnlessTried(tries, Fallback);
  return tries;
}

}  // namespace ftpmain
