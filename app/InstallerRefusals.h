// Why a downloaded installer is refused: each refusal's reason line, in one
// table (the host comes before it: "ftpPX: <host>: <reason>").
#pragma once

#include <string>
#include <string_view>

namespace ftpmain {

enum class Refusal {
  CannotRead,       // detail: the file's path
  DigestNotListed,  // detail: the download's SHA-256 digest
  NotSigned,
  SignatureDoesNotVerify,
  OtherSigner,      // detail: the signer's subject
  UntrustedChain,   // detail: the system's status
};

// The reason line of a refusal, with `detail` put in where its text has a
// place for one.
std::string RefusalReason(Refusal refusal, std::string_view detail = {});

}  // namespace ftpmain
