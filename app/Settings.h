// The values fixed when ftpPX is built (CMake cache variables FTPPX_*),
// compiled into each program from a generated source.
#pragma once

namespace ftpmain {

struct TSettings {
  const char* PrimaryHost;           // serves the mirror list
  const char* FallbackHost;          // used when no mirror can be taken
  const char* AnonymousEmail;        // the password of the anonymous login
  const char* ManualInstallAddress;  // quoted in the failure message
  int FtpPort;                       // the port of every connection
  const char* InstallerSha256;       // accepted digests, hex, separated by ";"
  const char* InstallerSigners;      // pinned publishers (Windows), separated by ";"
};

extern const TSettings Settings;

}  // namespace ftpmain
