// The pinned publisher: the setting read into pins, names read as openssl
// prints them, and a signer matched attribute by attribute or by key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/InstallerRefusals.h"
#include "app/InstallerSigners.h"

namespace {

using Name = std::vector<px::NameAttribute>;

// The third field of each attribute is the position of its RDN in the encoded order. Attributes
// that share a position form one multi-valued RDN, as in the case "multi-valued RDN" below.
const std::string kCN = "2.5.4.3", kO = "2.5.4.10", kOU = "2.5.4.11", kL = "2.5.4.7", kST = "2.5.4.8",
                  kC = "2.5.4.6";

// The publisher's subject as the certificate encodes it: C first.
const Name kPublisher = {{kC, "GB", 0}, {kL, "Leeds", 1}, {kO, "Paginex Software Ltd", 2},
                         {kCN, "Paginex Software Ltd", 3}};
// This is kPublisher printed as openssl prints it. The RFC 2253 form reverses the encoded order,
// so CN comes first and C last.
const std::string kPublisherText = "CN=Paginex Software Ltd,O=Paginex Software Ltd,L=Leeds,C=GB";
// A key pin holds 64 hex digits in lower case. The setting below spells this key in upper case and
// still reads back equal to kKey, so the parser lowers the case.
const std::string kKey = "3f1c0d6e9a2b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5";
// A digest of the same length that differs from kKey. It stands for a renewed certificate whose
// subject is unchanged.
const std::string kRenewedKey = "0000000000000000000000000000000000000000000000000000000000000001";

// Texts that openssl printed (x509 -noout -subject -nameopt RFC2253) for
// certificates made with `openssl req -subj`, and what the certificates hold.
struct NameCase {
  const char* label;
  std::string text;
  // The attributes in encoded order, each with its RDN position.
  Name name;
};
// Each case is checked both ways. Reading the text must give the name, and printing the name must
// give the same text, so each text must use openssl's exact escapes.
const NameCase kNames[] = {
    {"publisher", kPublisherText, kPublisher},
    {"every escape, non-ASCII, EV attributes",
     "businessCategory=Private Organization,jurisdictionL=Leeds,jurisdictionST=WY,jurisdictionC=GB,"
     "serialNumber=123,emailAddress=a@b.example,CN=\\#Caf\\C3\\A9\\ ,OU=\\ lead#,"
     "O=Paginex\\, Ltd\\+Co \\\"x\\\" \\<y\\>\\;z\\\\w=v,L=Leeds,ST=West Yorkshire,C=GB",
     {{kC, "GB", 0},
      {kST, "West Yorkshire", 1},
      {kL, "Leeds", 2},
      {kO, "Paginex, Ltd+Co \"x\" <y>;z\\w=v", 3},
      {kOU, " lead#", 4},
      {kCN, "#Caf\xC3\xA9 ", 5},
      {"1.2.840.113549.1.9.1", "a@b.example", 6},
      {"2.5.4.5", "123", 7},
      {"1.3.6.1.4.1.311.60.2.1.3", "GB", 8},
      {"1.3.6.1.4.1.311.60.2.1.2", "WY", 9},
      {"1.3.6.1.4.1.311.60.2.1.1", "Leeds", 10},
      {"2.5.4.15", "Private Organization", 11}}},
    // -multivalue-rdn -subj "/C=GB/O=P+OU=Q+CN=R/L=x": the RDN's attributes
    // are encoded CN, O, OU and printed backwards.
    {"multi-valued RDN", "L=x,OU=Q+O=P+CN=R,C=GB",
     {{kC, "GB", 0}, {kCN, "R", 1}, {kO, "P", 1}, {kOU, "Q", 1}, {kL, "x", 2}}},
    {"an attribute openssl has no short name for", "1.2.3.4=x\\0A", {{"1.2.3.4", "x\n", 0}}},
};

TEST(InstallerSignersTest, NamesAreReadAsOpensslPrintsThemAndPrintedTheSame) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.label);
    const auto read = ftpmain::ParseSubjectName(c.text);
    // ASSERT_TRUE returns from the whole test, so the first unreadable text skips every later
    // case.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, c.name);
    // Printing must reproduce openssl's escapes: non-ASCII bytes as \XX, a leading '#' or a blank
    // at either end of a value escaped, and ',', '+', '"', '<', '>', ';', '\' and '=' escaped with
    // a backslash.
    EXPECT_EQ(ftpmain::FormatSubjectName(c.name), c.text);
  }
}

// These spellings are only read, never printed back, because printing gives the one form in
// kNames.
TEST(InstallerSignersTest, OtherSpellingsOfTheSameNameAreRead) {
  const struct {
    const char* text;
    Name name;
  } cases[] = {
      {"cn=a,o=b", {{kO, "b", 0}, {kCN, "a", 1}}},        // short names in any case
      {"2.5.4.3=a", {{kCN, "a", 0}}},                     // a dotted OID
      {"CN=\\61\\=\\2c", {{kCN, "a=,", 0}}},              // hex escapes, lower case too
      {"CN=", {{kCN, "", 0}}},                            // an empty value
      {"CN=\\\\", {{kCN, "\\", 0}}},                      // a backslash alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = ftpmain::ParseSubjectName(c.text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, c.name);
  }
}

// Each text must give no name at all, not a partial one. For example, "CN=a, O=b" fails on the
// blank after the comma, which openssl's RFC 2253 form never writes.
TEST(InstallerSignersTest, TextsThatAreNoSuchNameAreRefused) {
  for (const char* text : {
           "",                   // nothing
           "Paginex",            // no attribute
           "XX=a",               // no such short name
           "1.=a", "1..2=a", "2=a", "1.2x=a",  // no dotted OID
           "CN=#0403616263",     // hex-encoded DER
           "CN=a,",              // a separator that ends nothing
           "CN=a+",              //
           "CN=a, O=b",          // blanks after the comma (not openssl's form)
           "CN= a", "CN=a ",     // unescaped blanks at a value's ends
           "CN=a\\\\ ",          // an escaped backslash, then an unescaped blank
           "CN=a\\",             // a backslash at the end
           "CN=a\\zz", "CN=a\\4",  // no escape
           "CN=a\"b", "CN=a<b", "CN=a;b",  // characters that must be escaped
           "/CN=a/O=b",          // openssl's other form
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ftpmain::ParseSubjectName(text).has_value());
  }
}

TEST(InstallerSignersTest, TheSettingIsReadIntoPins) {
  const std::string upperKey = "3F1C0D6E9A2B4C5D6E7F8091A2B3C4D5E6F708192A3B4C5D6E7F8091A2B3C4D5";
  // The setting is a list of entries separated by ';', each "subject:" or "key:" followed by its
  // value. Blanks and tabs around an entry are dropped, but an escaped blank inside a value is
  // kept.
  const ftpmain::TSignerPins read = ftpmain::ParseSignerPins(
      " subject:" + kPublisherText + " ;; key:" + upperKey + "\t;subject:CN=a\\;b;subject:CN=x\\ ; ");
  // The empty entry between ";;" and the blank after the last ';' yield no pin. They are not
  // reported as malformed either.
  ASSERT_EQ(read.pins.size(), 4u);
  EXPECT_TRUE(read.malformed.empty());
  EXPECT_EQ(read.pins[0].kind, ftpmain::TSignerPin::Kind::Subject);
  EXPECT_EQ(read.pins[0].subject, kPublisher);
  EXPECT_EQ(read.pins[1].kind, ftpmain::TSignerPin::Kind::Key);
  EXPECT_EQ(read.pins[1].keySha256, kKey);
  EXPECT_EQ(read.pins[2].subject, (Name{{kCN, "a;b", 0}}));  // an escaped ";" separates nothing
  EXPECT_EQ(read.pins[3].subject, (Name{{kCN, "x ", 0}}));   // an escaped blank stays

  // An empty setting, or one of only blanks and separators, gives neither pins nor malformed
  // entries.
  EXPECT_TRUE(ftpmain::ParseSignerPins("").pins.empty());
  EXPECT_TRUE(ftpmain::ParseSignerPins(" ; ").malformed.empty());
  // Each bad entry is refused on its own and kept verbatim, in setting order. The six are: a key
  // too short, 64 characters with one non-hex digit, an unknown prefix, the prefix in the wrong
  // case, a subject openssl would not print, and a trailing backslash.
  const ftpmain::TSignerPins bad =
      ftpmain::ParseSignerPins("key:123;key:" + std::string(63, 'a') + "g;fingerprint:" + kKey +
                               ";Subject:CN=a;subject:CN=a, O=b;subject:CN=a\\");
  // One bad entry does not make the others fail; here every entry is bad, so no pin is left.
  EXPECT_TRUE(bad.pins.empty());
  EXPECT_EQ(bad.malformed, (std::vector<std::string>{"key:123", "key:" + std::string(63, 'a') + "g",
                                                     "fingerprint:" + kKey, "Subject:CN=a", "subject:CN=a, O=b",
                                                     "subject:CN=a\\"}));
}

// A subject pin matches only the same attributes, values, order and RDN grouping, compared
// case-sensitively. A key pin compares digests without regard to case, and an empty digest matches
// no key pin.
TEST(InstallerSignersTest, ASignerMatchesBySubjectAttributeByAttributeOrByKey) {
  const ftpmain::TSignerPins bySubject = ftpmain::ParseSignerPins("subject:" + kPublisherText);
  const ftpmain::TSignerPins byKey = ftpmain::ParseSignerPins("key:" + kKey);
  const struct {
    const char* label;
    Name subject;
    std::string key;
    bool subjectPinMatches;
    bool keyPinMatches;
  } cases[] = {
      {"the publisher", kPublisher, kKey, true, true},
      {"its renewal: same subject, new key", kPublisher, kRenewedKey, true, false},
      {"another publisher with the publisher's key", {{kCN, "Impostor", 0}}, kKey, false, true},
      {"a key digest in upper case", {{kCN, "Impostor", 0}},
       "3F1C0D6E9A2B4C5D6E7F8091A2B3C4D5E6F708192A3B4C5D6E7F8091A2B3C4D5", false, true},
      {"no key digest", kPublisher, "", true, false},
      {"a part of the subject (no C)", {{kL, "Leeds", 0}, {kO, "Paginex Software Ltd", 1},
                                        {kCN, "Paginex Software Ltd", 2}}, kRenewedKey, false, false},
      {"the subject and more (OU)", {{kC, "GB", 0}, {kL, "Leeds", 1}, {kO, "Paginex Software Ltd", 2},
                                     {kOU, "Signing", 3}, {kCN, "Paginex Software Ltd", 4}}, kRenewedKey, false,
       false},
      {"the same attributes in another order", {{kC, "GB", 0}, {kL, "Leeds", 1}, {kCN, "Paginex Software Ltd", 2},
                                                {kO, "Paginex Software Ltd", 3}}, kRenewedKey, false, false},
      {"the same attributes in one RDN", {{kC, "GB", 0}, {kL, "Leeds", 0}, {kO, "Paginex Software Ltd", 0},
                                          {kCN, "Paginex Software Ltd", 0}}, kRenewedKey, false, false},
      {"a value in another case", {{kC, "GB", 0}, {kL, "Leeds", 1}, {kO, "Paginex Software Ltd", 2},
                                   {kCN, "PAGINEX Software Ltd", 3}}, kRenewedKey, false, false},
      {"a value of another OID", {{kC, "GB", 0}, {kST, "Leeds", 1}, {kO, "Paginex Software Ltd", 2},
                                  {kCN, "Paginex Software Ltd", 3}}, kRenewedKey, false, false},
      {"no subject", {}, "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case is tried against a lone subject pin and a lone key pin, so the two kinds can be
    // judged apart.
    EXPECT_EQ(ftpmain::SignerPinned(bySubject, c.subject, c.key), c.subjectPinMatches);
    EXPECT_EQ(ftpmain::SignerPinned(byKey, c.subject, c.key), c.keyPinMatches);
  }
  // No pins, or only malformed ones, match nothing.
  EXPECT_FALSE(ftpmain::SignerPinned(ftpmain::ParseSignerPins(""), kPublisher, kKey));
  // The trailing ',' makes the subject entry malformed and "12" is too short for a key, so no pin
  // remains. The publisher's own subject and key are then refused.
  EXPECT_FALSE(ftpmain::SignerPinned(ftpmain::ParseSignerPins("subject:" + kPublisherText + ",;key:12"), kPublisher,
                                     kKey));
}

TEST(InstallerSignersTest, EachRefusalHasItsReasonLine) {
  using ftpmain::Refusal;
  // Each reason puts its detail argument into fixed text. Refusals without a detail are called
  // with one argument.
  EXPECT_EQ(ftpmain::RefusalReason(Refusal::CannotRead, "/tmp/x"), "cannot read /tmp/x");
  EXPECT_EQ(ftpmain::RefusalReason(Refusal::DigestNotListed, "ab"), "the SHA-256 digest of the download, ab, is not the installer's");
  EXPECT_EQ(ftpmain::RefusalReason(Refusal::NotSigned), "the installer is not signed");
  EXPECT_EQ(ftpmain::RefusalReason(Refusal::SignatureDoesNotVerify), "its signature does not verify");
  EXPECT_EQ(ftpmain::RefusalReason(Refusal::OtherSigner, "CN=Impostor"),
            "it is signed by CN=Impostor, not by the publisher");
  EXPECT_EQ(ftpmain::RefusalReason(Refusal::UntrustedChain, "0x800B0109"),
            "Windows does not trust the certificate chain of its signature (0x800B0109)");
}

}  // namespace
