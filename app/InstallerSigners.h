// The pinned publisher: the signers whose installers are accepted without
// a listed digest (FTPPX_INSTALLER_SIGNERS). Entries are separated by ";":
//   subject:<name>  the signing certificate's subject as
//                   `openssl x509 -noout -subject -nameopt RFC2253` prints it
//   key:<64 hex>    the SHA-256 of its DER SubjectPublicKeyInfo
// A subject is compared attribute by attribute (OID and value, the same
// attributes in the same RDNs in the same order), never as free text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/signature.h"

namespace ftpmain {

struct TSignerPin {
  enum class Kind { Subject, Key };
  Kind kind = Kind::Subject;
  std::vector<px::NameAttribute> subject;  // in the certificate's order
  std::string keySha256;                   // lower-case hex
};

struct TSignerPins {
  std::vector<TSignerPin> pins;
  // The entries that could not be read, as written; they match nothing.
  std::vector<std::string> malformed;
};

// Reads the setting. Blanks around entries are ignored, as are empty ones;
// a ";" inside a subject is written "\;".
TSignerPins ParseSignerPins(std::string_view setting);

// Reads an RFC 4514 name (RDNs most significant last, as openssl's RFC2253
// form prints them) into attributes in the certificate's order. Short
// names are openssl's (CN, O, OU, L, ST, C, serialNumber, ...), in any
// case; a dotted OID stands for itself. Escapes: "\" before one of
// ` "#+,;<=>\` and "\XX" for a byte. A hex-encoded value ("#04...") is not
// read. Nothing when the text is not such a name.
std::optional<std::vector<px::NameAttribute>> ParseSubjectName(std::string_view text);

// The name as openssl's RFC2253 form prints it: the text to pin, and the
// one a refusal names.
std::string FormatSubjectName(const std::vector<px::NameAttribute>& subject);

// True when the signer (its subject and key digest) matches one of the pins.
bool SignerPinned(const TSignerPins& pins, const std::vector<px::NameAttribute>& subject,
                  std::string_view keySha256);

}  // namespace ftpmain
