// The platforms a build of ftpPX is for: the options table and the exit
// codes each have a Windows and a POSIX form.
#pragma once

namespace ftpmain {

enum TOptionPlatforms : unsigned { kOnPosix = 1, kOnWindows = 2, kOnEvery = kOnPosix | kOnWindows };
// The platform this build is for (FTPPX_FOR_WINDOWS comes from
// cmake/program.cmake).
constexpr unsigned kThisPlatform = FTPPX_FOR_WINDOWS ? kOnWindows : kOnPosix;

}  // namespace ftpmain
