// Whether a downloaded installer may run: one verdict from the rules that
// accept a file. Two rules, either of which accepts: the list of accepted
// SHA-256 digests compiled into the program, and (on Windows) a signature
// by a pinned publisher (app/InstallerSigners.h).
#pragma once

#include <functional>
#include <string>

#include "app/Settings.h"
#include "platform/system.h"

namespace ftpmain {

class TFollowingDigest;

struct TVerdict {
  bool Accepted = false;
  // Why the file is refused, as the reason line says it.
  std::string Reason;
  // The file's SHA-256 in hex (empty when it cannot be read), for the log.
  std::string Digest;
  // The signer's subject and key digest when the signature was checked,
  // for the log.
  std::string Signer;
};

// The verdict on the installer open as `file` (read from its current
// position), downloaded to `path`, by the rules that `settings` set.
// `following`, when given, has hashed the file as it arrived;
// `betweenBlocks` runs while a large file is read.
TVerdict AcceptInstaller(px::FileHandle file, const std::string& path, TFollowingDigest* following,
                         const std::function<void()>& betweenBlocks, const TSettings& settings);

}  // namespace ftpmain
