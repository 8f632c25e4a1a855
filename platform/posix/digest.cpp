// SHA-256 through OpenSSL's EVP interface.
#include "platform/digest.h"

#include <openssl/evp.h>

namespace px {

// ok turns false once any step fails, and after HexDigest; from then on Update and HexDigest do
// nothing.
struct TSha256::Impl {
  EVP_MD_CTX* context = nullptr;
  bool ok = false;
};

TSha256::TSha256() : impl_(std::make_unique<Impl>()) {
  impl_->context = EVP_MD_CTX_new();
  impl_->ok = impl_->context && EVP_DigestInit_ex(impl_->context, EVP_sha256(), nullptr) == 1;
}

TSha256::~TSha256() { EVP_MD_CTX_free(impl_->context); }

bool TSha256::Update(const void* data, std::size_t count) {
  // A zero count skips the OpenSSL call; one failed update makes every later call fail.
  if (impl_->ok && count > 0) impl_->ok = EVP_DigestUpdate(impl_->context, data, count) == 1;
  return impl_->ok;
}

std::string TSha256::HexDigest() {
  if (!impl_->ok) return {};
  // Cleared before finalizing, so a second HexDigest returns an empty string.
  impl_->ok = false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(impl_->context, digest, &length) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte gives two characters, high nibble first: 0xA7 gives "a7", and 32 bytes give 64
    // characters.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace px
