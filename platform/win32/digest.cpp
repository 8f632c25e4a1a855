// SHA-256 through CNG, the system's own cryptography (bcrypt.dll).
#include "platform/win32/win32.h"

#include <bcrypt.h>

#include "platform/digest.h"

namespace px {

struct TSha256::Impl {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
};

TSha256::TSha256() : impl_(std::make_unique<Impl>()) {
  impl_->ok = BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&impl_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
              BCRYPT_SUCCESS(::BCryptCreateHash(impl_->algorithm, &impl_->hash, nullptr, 0, nullptr, 0, 0));
}

TSha256::~TSha256() {
  if (impl_->hash) ::BCryptDestroyHash(impl_->hash);
  if (impl_->algorithm) ::BCryptCloseAlgorithmProvider(impl_->algorithm, 0);
}

bool TSha256::Update(const void* data, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (impl_->ok && count > 0) {
    const ULONG piece = count > 0x40000000 ? 0x40000000 : static_cast<ULONG>(count);
    impl_->ok = BCRYPT_SUCCESS(::BCryptHashData(impl_->hash, const_cast<PUCHAR>(bytes), piece, 0));
    bytes += piece;
    count -= piece;
  }
  return impl_->ok;
}

std::string TSha256::HexDigest() {
  if (!impl_->ok) return {};
  impl_->ok = false;
  unsigned char digest[32];
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(impl_->hash, digest, sizeof digest, 0))) return {};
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
