/*
 * Builds a refusal's reason line from a table that holds, for each Refusal, the text before and
 * after an optional detail. RefusalReason finds the matching row and joins before, detail and
 * after. Rows marked as not detailed return their fixed text and drop any detail passed in.
 */
#include "app/InstallerRefusals.h"

namespace ftpmain {

namespace {

struct RefusalText {
  Refusal refusal;
  const char* before;  // the text before the detail
  const char* after;   // the text after it (empty: the detail has no place)
  bool detailed;
};

constexpr RefusalText kRefusalTexts[] = {
    {Refusal::CannotRead, "cannot read ", "", true},
    {Refusal::DigestNotListed, "the SHA-256 digest of the download, ", ", is not the installer's", true},
    {Refusal::NotSigned, "the installer is not signed", "", false},
    {Refusal::SignatureDoesNotVerify, "its signature does not verify", "", false},
    {Refusal::OtherSigner, "it is signed by ", ", not by the publisher", true},
    {Refusal::UntrustedChain, "Windows does not trust the certificate chain of its signature (", ")", true},
};

}  // namespace

std::string RefusalReason(Refusal refusal, std::string_view detail) {
  for (const RefusalText& text : kRefusalTexts) {
    if (text.refusal != refusal) continue;
    if (!text.detailed) return text.before;
    return std::string(text.before) + std::string(detail) + text.after;
  }
  // A Refusal with no row in the table yields an empty reason.
  return {};
}

}  // namespace ftpmain
