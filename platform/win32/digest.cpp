// SHA-256 through CNG, the system's own cryptography. bcrypt.dll is not a
// KnownDLL, so it is loaded from System32 (LoadSystemLibrary), never
// imported: an imported bcrypt.dll would be looked for beside the program
// first.
#include "platform/win32/internal.h"

#include <bcrypt.h>

#include "platform/digest.h"

namespace px {

namespace {

// The CNG calls the digest makes.
struct Cng {
  Cng() {
    complete = win32::FindCalls(win32::LoadSystemLibrary(L"bcrypt.dll"), "BCryptOpenAlgorithmProvider", openAlgorithm,
                                "BCryptCloseAlgorithmProvider", closeAlgorithm, "BCryptCreateHash", createHash,
                                "BCryptHashData", hashData, "BCryptFinishHash", finishHash, "BCryptDestroyHash",
                                destroyHash);
  }
  decltype(&::BCryptOpenAlgorithmProvider) openAlgorithm = nullptr;
  decltype(&::BCryptCloseAlgorithmProvider) closeAlgorithm = nullptr;
  decltype(&::BCryptCreateHash) createHash = nullptr;
  decltype(&::BCryptHashData) hashData = nullptr;
  decltype(&::BCryptFinishHash) finishHash = nullptr;
  decltype(&::BCryptDestroyHash) destroyHash = nullptr;
  bool complete = false;
};

// Found once.
const Cng& Bcrypt() {
  static const Cng cng;
  return cng;
}

}  // namespace

struct TSha256::Impl {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
};

// Without CNG the digest fails (HexDigest answers ""), as any failed hash does.
TSha256::TSha256() : impl_(std::make_unique<Impl>()) {
  const Cng& cng = Bcrypt();
  impl_->ok = cng.complete &&
              BCRYPT_SUCCESS(cng.openAlgorithm(&impl_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
              BCRYPT_SUCCESS(cng.createHash(impl_->algorithm, &impl_->hash, nullptr, 0, nullptr, 0, 0));
}

TSha256::~TSha256() {
  const Cng& cng = Bcrypt();
  if (impl_->hash) cng.destroyHash(impl_->hash);
  if (impl_->algorithm) cng.closeAlgorithm(impl_->algorithm, 0);
}

bool TSha256::Update(const void* data, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (impl_->ok && count > 0) {
    const ULONG piece = count > 0x40000000 ? 0x40000000 : static_cast<ULONG>(count);
    impl_->ok = BCRYPT_SUCCESS(Bcrypt().hashData(impl_->hash, const_cast<PUCHAR>(bytes), piece, 0));
    bytes += piece;
    count -= piece;
  }
  return impl_->ok;
}

std::string TSha256::HexDigest() {
  if (!impl_->ok) return {};
  impl_->ok = false;
  unsigned char digest[32];
  if (!BCRYPT_SUCCESS(Bcrypt().finishHash(impl_->hash, digest, sizeof digest, 0))) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (unsigned char byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xF];
  }
  return hex;
}

}  // namespace px
