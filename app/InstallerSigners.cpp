/*
 * Parses and compares the pinned signers of an installer. ParseSignerPins splits the setting at
 * unescaped ';' into subject: and key: entries. Subject text goes through ParseSubjectName, which
 * reads openssl's RFC2253 form into attributes in certificate order; key text goes through
 * KeyDigest, which lower-cases a 64-digit hex digest. FormatSubjectName prints attributes back in
 * that textual form. SignerPinned matches a signer's subject, attribute list against attribute
 * list, or its key digest against each pin.
 */
#include "app/InstallerSigners.h"

#include <algorithm>
#include <cctype>

namespace ftpmain {

namespace {

// openssl's short names of the attributes a code-signing subject holds, in
// the spelling openssl prints; read in any case.
struct ShortName {
  const char* name;
  const char* oid;
};
// The table is used both ways: OidOf maps a short name, in any case, to its OID, and
// FormatSubjectName maps an OID back to its name. An attribute missing from this table must be
// written as a dotted OID.
constexpr ShortName kShortNames[] = {
    {"CN", "2.5.4.3"},
    {"SN", "2.5.4.4"},
    {"serialNumber", "2.5.4.5"},
    {"C", "2.5.4.6"},
    {"L", "2.5.4.7"},
    {"ST", "2.5.4.8"},
    {"street", "2.5.4.9"},
    {"O", "2.5.4.10"},
    {"OU", "2.5.4.11"},
    {"title", "2.5.4.12"},
    {"businessCategory", "2.5.4.15"},
    {"postalCode", "2.5.4.17"},
    {"GN", "2.5.4.42"},
    {"organizationIdentifier", "2.5.4.97"},
    {"emailAddress", "1.2.840.113549.1.9.1"},
    {"jurisdictionL", "1.3.6.1.4.1.311.60.2.1.1"},
    {"jurisdictionST", "1.3.6.1.4.1.311.60.2.1.2"},
    {"jurisdictionC", "1.3.6.1.4.1.311.60.2.1.3"},
    {"DC", "0.9.2342.19200300.100.1.25"},
    {"UID", "0.9.2342.19200300.100.1.1"},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A dotted OID: numbers separated by single dots, at least two of them.
bool IsDottedOid(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  bool dot = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      if (text[i - 1] == '.') return false;
      dot = true;
    } else if (!IsDigit(text[i])) {
      return false;
    }
  }
  return dot;
}

std::optional<std::string> OidOf(std::string_view type) {
  // A type that starts with a digit must be a dotted OID; it is never looked up as a short name.
  if (!type.empty() && IsDigit(type.front())) {
    if (IsDottedOid(type)) return std::string(type);
    return std::nullopt;
  }
  for (const ShortName& known : kShortNames)
    if (SameIgnoringCase(type, known.name)) return std::string(known.oid);
  return std::nullopt;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters that stand for themselves after a backslash.
bool IsEscapable(char c) { return std::string_view(" \"#+,;<=>\\").find(c) != std::string_view::npos; }
// Characters that a value may not hold unescaped.
bool MustBeEscaped(char c) { return std::string_view("\"+,;<>\\").find(c) != std::string_view::npos; }

std::string_view TrimmedEntry(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  // A blank at the end stays when a backslash escapes it.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    std::size_t backslashes = 0;
    while (backslashes + 1 < text.size() && text[text.size() - 2 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) break;
    text.remove_suffix(1);
  }
  return text;
}

std::optional<std::string> KeyDigest(std::string_view hex) {
  // Exactly 64 hex digits, lower-cased, so any spelling of the same digest compares equal.
  if (hex.size() != 64) return std::nullopt;
  std::string lower;
  for (char c : hex) {
    if (HexValue(c) < 0) return std::nullopt;
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

}  // namespace

std::optional<std::vector<px::NameAttribute>> ParseSubjectName(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Attributes in the order written, each with the number of the RDN (in
  // the order written) that holds it.
  std::vector<px::NameAttribute> written;
  int rdn = 0;
  std::size_t i = 0;
  for (;;) {
    // Each pass reads one type=value pair. The type is everything up to the next '=', and the
    // whole name fails if the type maps to no OID.
    const std::size_t equals = text.find('=', i);
    if (equals == std::string_view::npos) return std::nullopt;
    std::optional<std::string> oid = OidOf(text.substr(i, equals - i));
    if (!oid) return std::nullopt;
    i = equals + 1;
    if (i < text.size() && text[i] == '#') return std::nullopt;  // hex-encoded DER: not read
    std::string value;
    const std::size_t start = i;
    bool lastEscaped = false;
    // A value ends at an unescaped ',' (the next RDN) or '+' (another attribute in the same RDN);
    // escaped ones are consumed inside the loop.
    for (; i < text.size() && text[i] != ',' && text[i] != '+'; ++i) {
      const char c = text[i];
      lastEscaped = c == '\\';
      if (c == '\\') {
        if (i + 1 >= text.size()) return std::nullopt;
        const char next = text[i + 1];
        if (IsEscapable(next)) {
          value += next;
          ++i;
        } else if (i + 2 < text.size() && HexValue(next) >= 0 && HexValue(text[i + 2]) >= 0) {
          value += static_cast<char>(HexValue(next) * 16 + HexValue(text[i + 2]));
          i += 2;
        } else {
          return std::nullopt;
        }
      } else if (MustBeEscaped(c) || c == '\0' || (c == ' ' && i == start)) {
        return std::nullopt;
      } else {
        value += c;
      }
    }
    // A blank that ends a value is escaped.
    if (!value.empty() && value.back() == ' ' && !lastEscaped) return std::nullopt;
    written.push_back({*oid, std::move(value), rdn});
    if (i == text.size()) break;
    // Only ',' starts a new RDN, and '+' keeps the number. "CN=a+O=b,C=x" gives rdn 0, 0, 1 in
    // written order.
    if (text[i] == ',') ++rdn;
    ++i;
    if (i == text.size()) return std::nullopt;  // a separator ends nothing
  }
  // The text names the most significant RDN last, and within an RDN the
  // attributes in the reverse of their encoded order (openssl prints the
  // encoded list backwards): so the whole list backwards.
  std::reverse(written.begin(), written.end());
  // After the reversal the numbers are flipped. With last = 1, "CN=a+O=b,C=x" becomes C=x in RDN
  // 0, then O=b and CN=a in RDN 1.
  const int last = rdn;
  for (px::NameAttribute& attribute : written) attribute.rdn = last - attribute.rdn;
  return written;
}

std::string FormatSubjectName(const std::vector<px::NameAttribute>& subject) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Walks the list backwards, undoing ParseSubjectName's reversal: neighbours with the same rdn
  // are joined by '+', and different ones are separated by ','.
  for (auto it = subject.rbegin(); it != subject.rend(); ++it) {
    if (it != subject.rbegin()) text += it->rdn == std::prev(it)->rdn ? '+' : ',';
    const char* name = nullptr;
    for (const ShortName& known : kShortNames)
      if (it->oid == known.oid) name = known.name;
    text += name ? std::string(name) : it->oid;
    text += '=';
    const std::string& value = it->value;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const auto byte = static_cast<unsigned char>(value[i]);
      const bool edgeBlank = byte == ' ' && (i == 0 || i + 1 == value.size());
      // Special characters, a blank at either end and a leading '#' get a backslash. Control and
      // non-ASCII bytes become \XX in upper-case hex, which ParseSubjectName reads back as the
      // same byte.
      if (MustBeEscaped(value[i]) || edgeBlank || (byte == '#' && i == 0)) {
        text += '\\';
        text += value[i];
      } else if (byte < 0x20 || byte >= 0x7F) {
        text += '\\';
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
      } else {
        text += value[i];
      }
    }
  }
  return text;
}

TSignerPins ParseSignerPins(std::string_view setting) {
  TSignerPins result;
  std::size_t begin = 0;
  // i runs up to setting.size() inclusive, so the last entry is handled as if a ';' followed it.
  for (std::size_t i = 0; i <= setting.size(); ++i) {
    // A backslash skips the next character, so "\;" stays inside the entry with its backslash for
    // ParseSubjectName to read. A backslash as the very last character is not skipped.
    if (i + 1 < setting.size() && setting[i] == '\\') {
      ++i;  // the escaped character never separates
      continue;
    }
    if (i < setting.size() && setting[i] != ';') continue;
    // std::min keeps the length in range on the final pass, where i equals setting.size().
    const std::string_view entry = TrimmedEntry(setting.substr(begin, std::min(i, setting.size()) - begin));
    begin = i + 1;
    if (entry.empty()) continue;
    TSignerPin pin;
    bool read = false;
    if (entry.starts_with("subject:")) {
      pin.kind = TSignerPin::Kind::Subject;
      if (auto subject = ParseSubjectName(entry.substr(8))) {
        pin.subject = std::move(*subject);
        read = true;
      }
    } else if (entry.starts_with("key:")) {
      pin.kind = TSignerPin::Kind::Key;
      if (auto key = KeyDigest(entry.substr(4))) {
        pin.keySha256 = std::move(*key);
        read = true;
      }
    }
    if (read) {
      result.pins.push_back(std::move(pin));
    } else {
      // An entry with an unknown prefix, or with a bad subject or key, is kept as written and
      // matches nothing.
      result.malformed.emplace_back(entry);
    }
  }
  return result;
}

bool SignerPinned(const TSignerPins& pins, const std::vector<px::NameAttribute>& subject,
                  std::string_view keySha256) {
  // The signer's digest is normalised the same way as a pin's, so case does not matter, and an
  // ill-formed digest matches no key pin.
  const std::optional<std::string> key = KeyDigest(keySha256);
  for (const TSignerPin& pin : pins.pins) {
    // An empty signer subject never matches a subject pin.
    if (pin.kind == TSignerPin::Kind::Subject && !subject.empty() && pin.subject == subject) return true;
    if (pin.kind == TSignerPin::Kind::Key && key && pin.keySha256 == *key) return true;
  }
  return false;
}

}  // namespace ftpmain
