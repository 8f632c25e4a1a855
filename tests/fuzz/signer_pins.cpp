// The pin setting and the names it holds. The input up to its first zero
// byte is a setting, read into pins; the rest describes a certificate
// subject (attributes of OIDs the pins know and others, any value bytes),
// which is printed as openssl prints it and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/InstallerSigners.h"

namespace {

const char* const kOids[] = {"2.5.4.3", "2.5.4.10", "2.5.4.6", "1.3.6.1.4.1.311.60.2.1.3", "1.2.840.113549.1.9.1",
                             "1.2.3.4", "2.5.4.11"};

// Per attribute: a byte (its OID, and whether it opens a new RDN), a
// length byte, then the value's bytes.
std::vector<px::NameAttribute> SubjectFrom(std::string_view bytes) {
  std::vector<px::NameAttribute> subject;
  int rdn = 0;
  while (bytes.size() >= 2) {
    const auto head = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(bytes[1]) % 32, bytes.size() - 2);
    if (!subject.empty() && (head & 0x80)) ++rdn;
    subject.push_back({kOids[(head & 0x7F) % std::size(kOids)], std::string(bytes.substr(2, length)), rdn});
    bytes.remove_prefix(2 + length);
  }
  return subject;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = input.find('\0');
  const std::string_view setting = input.substr(0, zero);

  const ftpmain::TSignerPins pins = ftpmain::ParseSignerPins(setting);
  for (const ftpmain::TSignerPin& pin : pins.pins) {
    if (pin.kind == ftpmain::TSignerPin::Kind::Key) {
      // A key pin is a digest in lower-case hex, and its own signer matches it.
      if (pin.keySha256.size() != 64 || pin.keySha256.find_first_not_of("0123456789abcdef") != std::string::npos)
        std::abort();
      if (!ftpmain::SignerPinned(pins, {}, pin.keySha256)) std::abort();
      continue;
    }
    // A subject pin names something, printing it gives a name that reads
    // back the same, and its own signer matches it.
    if (pin.subject.empty() || pin.subject.front().rdn != 0) std::abort();
    const auto again = ftpmain::ParseSubjectName(ftpmain::FormatSubjectName(pin.subject));
    if (!again || *again != pin.subject) std::abort();
    if (!ftpmain::SignerPinned(pins, pin.subject, "")) std::abort();
  }

  if (zero == std::string_view::npos) return 0;
  const std::vector<px::NameAttribute> subject = SubjectFrom(input.substr(zero + 1));
  if (subject.empty()) return 0;
  // Any subject, printed, reads back the same and, pinned, matches itself
  // and nothing shorter.
  const std::string text = ftpmain::FormatSubjectName(subject);
  const auto read = ftpmain::ParseSubjectName(text);
  if (!read || *read != subject) std::abort();
  const ftpmain::TSignerPins pinned = ftpmain::ParseSignerPins(" subject:" + text + " ;");
  if (pinned.pins.size() != 1 || !pinned.malformed.empty()) std::abort();
  if (!ftpmain::SignerPinned(pinned, subject, "")) std::abort();
  std::vector<px::NameAttribute> shorter(subject.begin(), subject.end() - 1);
  if (ftpmain::SignerPinned(pinned, shorter, "")) std::abort();
  return 0;
}
