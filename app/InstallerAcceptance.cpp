// The acceptance of a downloaded installer: its digest in the list, or (on
// Windows) its signature by a pinned publisher. Either one accepts.
#include "app/InstallerAcceptance.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "app/InstallerDigest.h"
#include "app/InstallerRefusals.h"
#include "app/InstallerSigners.h"
#include "app/WaitKeepingLive.h"
#include "platform/signature.h"

namespace ftpmain {

namespace {

// The signature check reads the whole file again: it runs on a thread of
// its own while `whileWaiting` keeps the window live.
px::FileSignature CheckSignature(px::FileHandle file, const std::string& path,
                                 const std::function<void()>& whileWaiting) {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  px::FileSignature signature;
  std::thread check([&] {
    px::FileSignature result = px::CheckFileSignature(file, path);
    std::lock_guard lock(mutex);
    signature = std::move(result);
    done = true;
    changed.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    WaitKeepingLive(lock, changed, [&] { return done; }, whileWaiting);
  }
  check.join();
  return signature;
}

// The signature's verdict; nothing when the system cannot check one.
std::optional<TVerdict> SignatureVerdict(const px::FileSignature& signature, const TSignerPins& pins) {
  switch (signature.state) {
    case px::SignatureState::NotAvailable:
      return std::nullopt;
    case px::SignatureState::NotSigned:
      return TVerdict{false, RefusalReason(Refusal::NotSigned)};
    case px::SignatureState::DoesNotVerify:
      return TVerdict{false, RefusalReason(Refusal::SignatureDoesNotVerify)};
    case px::SignatureState::UntrustedChain: {
      char status[16];
      std::snprintf(status, sizeof status, "0x%08lX", static_cast<unsigned long>(signature.status) & 0xFFFFFFFFUL);
      return TVerdict{false, RefusalReason(Refusal::UntrustedChain, status)};
    }
    case px::SignatureState::Signed:
      if (SignerPinned(pins, signature.subject, signature.keySha256)) return TVerdict{true, {}};
      return TVerdict{false, RefusalReason(Refusal::OtherSigner, FormatSubjectName(signature.subject))};
  }
  return std::nullopt;
}

}  // namespace

TVerdict AcceptInstaller(px::FileHandle file, const std::string& path, TFollowingDigest* following,
                         const std::function<void()>& betweenBlocks, const TSettings& settings) {
  std::string digest = following ? following->Finish(betweenBlocks, file) : std::string();
  if (digest.empty()) digest = FileSha256(file, betweenBlocks);
  if (digest.empty()) return {false, RefusalReason(Refusal::CannotRead, path), digest};
  if (DigestListed(digest, settings.InstallerSha256)) return {true, {}, digest};
  const TVerdict byDigest{false, RefusalReason(Refusal::DigestNotListed, digest), digest};
  // A settings object made without the pin (null) pins nothing.
  const TSignerPins pins = ParseSignerPins(settings.InstallerSigners ? settings.InstallerSigners : "");
  if (pins.pins.empty() && pins.malformed.empty()) return byDigest;
  // With a pin set, a refusal gives the signature's reason.
  const px::FileSignature signature = CheckSignature(file, path, betweenBlocks);
  TVerdict verdict = SignatureVerdict(signature, pins).value_or(byDigest);
  verdict.Digest = digest;
  if (!signature.subject.empty() || !signature.keySha256.empty())
    verdict.Signer = FormatSubjectName(signature.subject) + " (key " + signature.keySha256 + ")";
  return verdict;
}

}  // namespace ftpmain
