// The signature check on programs signed in the test run by osslsigncode
// (tests/win32/helpers/signed_installers.sh, certificates made by openssl), and the
// pinned publisher matched against what the check reads.
//
// What Wine shows: WinVerifyTrust verifies the image digest (a changed byte
// answers TRUST_E_BAD_DIGEST), finds no signature in an unsigned program
// (TRUST_E_NOSIGNATURE), and gives the leaf certificate of the primary
// signature. What it does not: it trusts the test root that signed the
// certificates, which Windows rejects (CERT_E_UNTRUSTEDROOT) until the
// root is in the machine's store; that road goes through the backend's
// seam. Catalog signatures and Windows' time-stamp rules are not shown.
#include "platform/win32/test_seams.h"

#include <wintrust.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "app/InstallerAcceptance.h"
#include "app/InstallerDigest.h"
#include "app/InstallerRefusals.h"
#include "app/InstallerSigners.h"
#include "platform/signature.h"

namespace {

std::string Folder() {
  const char* folder = std::getenv("FTPPX_SIGNED_FILES");
  return folder ? folder : "";
}

// cases.txt: "<name>|<subject as openssl prints it>|<key digest>", and
// "pins|<setting>".
struct Certificate {
  std::string subject;
  std::string key;
};
struct Cases {
  std::map<std::string, Certificate> certificates;
  std::string pins;
};

const Cases& Read() {
  static const Cases cases = [] {
    Cases read;
    std::ifstream file(Folder() + "/cases.txt");
    std::string line;
    while (std::getline(file, line)) {
      const std::size_t bar = line.find('|');
      if (bar == std::string::npos) continue;
      const std::string name = line.substr(0, bar), rest = line.substr(bar + 1);
      if (name == "pins") {
        read.pins = rest;
        continue;
      }
      const std::size_t second = rest.rfind('|');
      read.certificates[name] = {rest.substr(0, second), rest.substr(second + 1)};
    }
    return read;
  }();
  return cases;
}

px::FileSignature Check(const std::string& name) {
  const std::string path = Folder() + "/" + name;
  const px::FileHandle file = px::OpenFileToRun(path);
  EXPECT_NE(file, px::kNoFile) << path;
  if (file == px::kNoFile) return {};
  px::FileSignature signature = px::CheckFileSignature(file, path);
  px::CloseFile(file);
  return signature;
}

class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Folder().empty()) << "FTPPX_SIGNED_FILES names no folder";
    ASSERT_FALSE(Read().pins.empty()) << "no cases.txt in " << Folder();
  }
  void TearDown() override { px::win32::signatureSeam = {}; }
};

TEST_F(SignatureTest, SignedProgramsGiveTheirLeafAndThePinsDecide) {
  const ftpmain::TSignerPins pins = ftpmain::ParseSignerPins(Read().pins);
  ASSERT_EQ(pins.pins.size(), 2u);
  const ftpmain::TSignerPins bySubject = {{pins.pins[0]}, {}};
  const ftpmain::TSignerPins byKey = {{pins.pins[1]}, {}};
  // The root's subject pinned: the leaf counts, never the chain's root.
  const ftpmain::TSignerPins byRoot = ftpmain::ParseSignerPins("subject:" + Read().certificates.at("root").subject +
                                                               ";key:" + Read().certificates.at("root").key);
  ASSERT_EQ(byRoot.pins.size(), 2u);
  const struct {
    const char* file;
    const char* signer;  // the certificate of the primary signature
    bool bySubject;
    bool byKey;
  } cases[] = {
      {"publisher.exe", "publisher", true, true},
      {"renewal.exe", "renewal", true, false},  // same subject, new key
      {"other.exe", "other", false, false},
      {"partial.exe", "partial", false, false},      // the subject without C
      {"reordered.exe", "reordered", false, false},  // CN before O
      {"special.exe", "special", false, false},
      // Only the primary signature counts; a nested one plays no part.
      {"nested.exe", "publisher", true, true},
      {"nested_other.exe", "other", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Certificate& expected = Read().certificates.at(c.signer);
    const px::FileSignature signature = Check(c.file);
    // Wine trusts the test root: Windows would answer CERT_E_UNTRUSTEDROOT.
    EXPECT_EQ(signature.state, px::SignatureState::Signed) << std::hex << signature.status;
    EXPECT_EQ(signature.keySha256, expected.key);
    // The subject as Windows decodes it, printed as openssl prints it.
    EXPECT_EQ(ftpmain::FormatSubjectName(signature.subject), expected.subject);
    EXPECT_EQ(ftpmain::SignerPinned(bySubject, signature.subject, signature.keySha256), c.bySubject);
    EXPECT_EQ(ftpmain::SignerPinned(byKey, signature.subject, signature.keySha256), c.byKey);
    EXPECT_EQ(ftpmain::SignerPinned(pins, signature.subject, signature.keySha256), c.bySubject || c.byKey);
    EXPECT_FALSE(ftpmain::SignerPinned(byRoot, signature.subject, signature.keySha256));
  }
  // The subject pinned as openssl prints it, each special character in it.
  const px::FileSignature special = Check("special.exe");
  EXPECT_TRUE(ftpmain::SignerPinned(
      ftpmain::ParseSignerPins("subject:" + Read().certificates.at("special").subject), special.subject, ""));
}

TEST_F(SignatureTest, UnsignedAndChangedProgramsAreRefusedWithTheirOwnReason) {
  const px::FileSignature unsigned_ = Check("unsigned.exe");
  EXPECT_EQ(unsigned_.state, px::SignatureState::NotSigned) << std::hex << unsigned_.status;
  EXPECT_EQ(unsigned_.status, TRUST_E_NOSIGNATURE);
  EXPECT_TRUE(unsigned_.subject.empty());

  const px::FileSignature changed = Check("changed.exe");
  EXPECT_EQ(changed.state, px::SignatureState::DoesNotVerify) << std::hex << changed.status;
  EXPECT_EQ(changed.status, TRUST_E_BAD_DIGEST);
  // Positive control: the same file before the change verifies.
  EXPECT_EQ(Check("publisher.exe").state, px::SignatureState::Signed);
}

// Through the seam: Windows' answer for a root not in the store.
TEST_F(SignatureTest, AnUntrustedRootIsItsOwnRefusalAndStillNamesTheSigner) {
  px::win32::signatureSeam.status = CERT_E_UNTRUSTEDROOT;
  const px::FileSignature signature = Check("publisher.exe");
  EXPECT_EQ(signature.state, px::SignatureState::UntrustedChain);
  EXPECT_EQ(signature.status, CERT_E_UNTRUSTEDROOT);
  EXPECT_EQ(ftpmain::FormatSubjectName(signature.subject), Read().certificates.at("publisher").subject);
  EXPECT_EQ(signature.keySha256, Read().certificates.at("publisher").key);
}

// The acceptance: the digest list or the pin, either one; with a pin set,
// a refusal gives the signature's reason.
TEST_F(SignatureTest, TheDigestListOrThePinAcceptsAndARefusalGivesItsReason) {
  const std::string pin = "subject:" + Read().certificates.at("publisher").subject;
  const std::string zeros(64, '0');
  auto digestOf = [](const std::string& name) {
    const px::FileHandle file = px::OpenFileToRun(Folder() + "/" + name);
    std::string digest = ftpmain::FileSha256(file, {});
    px::CloseFile(file);
    return digest;
  };
  const std::string unsignedDigest = digestOf("unsigned.exe");
  const std::string notListed = "the SHA-256 digest of the download, ";
  const struct {
    const char* file;
    std::string digests;
    std::string signers;
    LONG seam;
    bool accepted;
    std::string reason;
  } cases[] = {
      {"publisher.exe", "", pin, 0, true, ""},
      {"renewal.exe", zeros, pin, 0, true, ""},
      {"unsigned.exe", zeros + ";" + unsignedDigest, pin, 0, true, ""},  // the digest way, pin or not
      {"unsigned.exe", zeros, "", 0, false, notListed + unsignedDigest + ", is not the installer's"},
      {"publisher.exe", "", "", 0, false, notListed + digestOf("publisher.exe") + ", is not the installer's"},
      {"unsigned.exe", zeros, pin, 0, false, "the installer is not signed"},
      {"changed.exe", zeros, pin, 0, false, "its signature does not verify"},
      {"other.exe", "", pin, 0, false,
       "it is signed by " + Read().certificates.at("other").subject + ", not by the publisher"},
      // A pin that cannot be read is still a pin: nothing matches it.
      {"publisher.exe", "", "key:12", 0, false,
       "it is signed by " + Read().certificates.at("publisher").subject + ", not by the publisher"},
      // Through the seam: Windows' answer for a root not in the store.
      {"publisher.exe", "", pin, CERT_E_UNTRUSTEDROOT, false,
       "Windows does not trust the certificate chain of its signature (0x800B0109)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " digests '" + c.digests + "' signers '" + c.signers + "'");
    px::win32::signatureSeam.status = c.seam;
    ftpmain::TSettings settings{};
    settings.InstallerSha256 = c.digests.c_str();
    settings.InstallerSigners = c.signers.c_str();
    const std::string path = Folder() + "/" + c.file;
    const px::FileHandle file = px::OpenFileToRun(path);
    ASSERT_NE(file, px::kNoFile);
    const ftpmain::TVerdict verdict = ftpmain::AcceptInstaller(file, path, nullptr, {}, settings);
    px::CloseFile(file);
    EXPECT_EQ(verdict.Accepted, c.accepted);
    EXPECT_EQ(verdict.Reason, c.reason);
  }
}

// The check reads the open file, not the file its name leads to, and leaves
// it at its start, where the digest and the start read it next.
TEST_F(SignatureTest, TheOpenFileIsCheckedAndLeftAtItsStart) {
  const px::FileHandle file = px::OpenFileToRun(Folder() + "/publisher.exe");
  ASSERT_NE(file, px::kNoFile);
  char first[2] = {};
  ASSERT_EQ(px::ReadFile(file, first, 1), 1);
  EXPECT_EQ(px::CheckFileSignature(file, Folder() + "/unsigned.exe").state, px::SignatureState::Signed);
  ASSERT_EQ(px::ReadFile(file, first, 2), 2);
  EXPECT_EQ(std::string(first, 2), "MZ");
  px::CloseFile(file);
}

}  // namespace
