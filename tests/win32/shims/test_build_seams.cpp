// Linked into the Windows test build ftpPX_test.exe only: Wine runs every
// program elevated and has no consent prompt, so FTPPX_TEST_ELEVATION sets
// the backend's seam before the program starts. "required": the installer's
// start answers ERROR_ELEVATION_REQUIRED first, as Windows does for a
// program that asks for administrator rights, and goes through the shell's
// "runas"; "refused": the user also declines the consent prompt
// (ERROR_CANCELLED). FTPPX_TEST_SESSION=service: nobody is in front of
// the run, as for SYSTEM or session 0. FTPPX_TEST_START_ERROR=<number>: the
// installer's start answers that Windows error (1260: AppLocker; 225:
// Defender). FTPPX_TEST_LONG_PATHS=on|off: the system has long paths
// enabled or not, which Wine 8 cannot say; FTPPX_TEST_SHORT_NAMES=none:
// the volume keeps no short (8.3) names, where Wine makes them.
#include "platform/win32/test_seams.h"

#include <cstdlib>
#include <cstring>

namespace {

const bool kStartErrorSet = [] {
  const char* error = std::getenv("FTPPX_TEST_START_ERROR");
  if (!error) return false;
  px::win32::startSeam.createProcessError = static_cast<DWORD>(std::strtoul(error, nullptr, 10));
  return true;
}();

const bool kSeamSet = [] {
  const char* elevation = std::getenv("FTPPX_TEST_ELEVATION");
  if (!elevation) return false;
  px::win32::startSeam.elevationRequired = true;
  if (std::strcmp(elevation, "refused") == 0) px::win32::startSeam.shellExecuteError = ERROR_CANCELLED;
  return true;
}();

// "service": nobody is in front of the run (SYSTEM, session 0), which Wine
// cannot show: it runs unattended without the switch.
const bool kSessionSeamSet = [] {
  const char* session = std::getenv("FTPPX_TEST_SESSION");
  if (!session || std::strcmp(session, "service") != 0) return false;
  px::win32::nobodyInFrontSeam = true;
  return true;
}();

const bool kPathSeamsSet = [] {
  const char* longPaths = std::getenv("FTPPX_TEST_LONG_PATHS");
  if (longPaths)
    px::win32::longPathsSeam =
        std::strcmp(longPaths, "on") == 0 ? px::win32::LongPathsSeam::Enabled : px::win32::LongPathsSeam::Disabled;
  const char* shortNames = std::getenv("FTPPX_TEST_SHORT_NAMES");
  px::win32::noShortNamesSeam = shortNames && std::strcmp(shortNames, "none") == 0;
  return true;
}();

}  // namespace
