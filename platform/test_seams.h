// The layer's test seams: what a test sets so that the backend does what
// the system does only rarely or not at all under test. They exist only in
// the seam build of the layer (platform/CMakeLists.txt), whose sources see
// FTPPX_TEST_SEAMS; the release build compiles no seams/ folder, and the
// backend reads a seam only under `if constexpr (kTestSeams)`, so a release
// program neither holds a seam nor reads one.
#pragma once

namespace px {

#ifdef FTPPX_TEST_SEAMS
inline constexpr bool kTestSeams = true;
#else
inline constexpr bool kTestSeams = false;
#endif

// While set, SetTimer refuses every timer (returns 0), as when the system
// has no timer left. For the test programs.
void RefuseTimersForTesting(bool refuse);

// What RefuseTimersForTesting set (platform/seams/timers.cpp); read by the
// backends' SetTimer.
extern bool refuseTimersSeam;

}  // namespace px
