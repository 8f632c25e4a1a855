// The acceptance of a downloaded installer.
#include "app/InstallerAcceptance.h"

#include "app/InstallerDigest.h"

namespace ftpmain {

TVerdict AcceptInstaller(px::FileHandle file, const std::string& path, TFollowingDigest* following,
                         const std::function<void()>& betweenBlocks, const TSettings& settings) {
  std::string digest = following ? following->Finish(betweenBlocks, file) : std::string();
  if (digest.empty()) digest = FileSha256(file, betweenBlocks);
  if (DigestListed(digest, settings.InstallerSha256)) return {true, {}, digest};
  return {false,
          digest.empty() ? "cannot read " + path
                         : "the SHA-256 digest of the download, " + digest + ", is not the installer's",
          digest};
}

}  // namespace ftpmain
