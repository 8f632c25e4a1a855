// The code signature of a downloaded program, as the system judges it
// (Authenticode on Windows; the POSIX backend has none to check).
#pragma once

#include <string>
#include <vector>

#include "platform/system.h"

namespace px {

// One attribute of a certificate's subject: its OID in dotted form, its
// value as UTF-8 text, and the index of the RDN that holds it (an RDN of
// several attributes gives them the same index). In the certificate's own
// order: the first RDN of the DER encoding first.
struct NameAttribute {
  std::string oid;
  std::string value;
  int rdn = 0;
  bool operator==(const NameAttribute&) const = default;
};

enum class SignatureState {
  NotAvailable,    // the system cannot check signatures (POSIX; Windows without wintrust)
  NotSigned,       // no embedded signature (a catalog's does not count)
  DoesNotVerify,   // a signature that does not fit the file, or cannot be read
  UntrustedChain,  // verifies, but the system does not trust its certificate chain
  Signed,          // verifies, and the chain is trusted
};

struct FileSignature {
  SignatureState state = SignatureState::NotAvailable;
  // The system's own status (a WinVerifyTrust HRESULT on Windows).
  long status = 0;
  // The signing certificate (the leaf, not the chain's root), whenever the
  // system got as far as it: its subject, and the SHA-256 of its DER
  // SubjectPublicKeyInfo in lower-case hex (empty when unknown).
  std::vector<NameAttribute> subject;
  std::string keySha256;
};

// Checks the embedded signature of the program held by `file` (opened by
// OpenFileToRun), from the open file itself; `path` is its name, which the
// system asks for beside the handle. Only the primary signature counts.
// Revocation is not checked and nothing is fetched from the network. The
// file's position is at its start afterwards.
FileSignature CheckFileSignature(FileHandle file, const std::string& path);

}  // namespace px
