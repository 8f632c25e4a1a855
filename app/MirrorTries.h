// The order in which hosts are tried for the installer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/MirrorEntry.h"

namespace ftpmain {

// At most this many hosts are tried in a run, the fallback included: a
// list may hold hundreds of mirrors, and an unattended try may wait a
// whole time-out.
constexpr std::size_t kMaxTries = 4;

// The tries after a choice from the mirror list: the chosen line first,
// then other lines in random order, then `Fallback`. An entry (host and
// name) is never tried twice, and there are at most kMaxTries in all.
// `Draw(n)` gives a number from 0 to n - 1, each as likely.
std::vector<TMirrorEntry> MirrorTries(const std::vector<std::string>& Lines, std::size_t Chosen,
                                      const TMirrorEntry& Fallback,
                                      const std::function<std::size_t(std::size_t)>& Draw);

}  // namespace ftpmain
