// SHA-256 by the platform's own library: OpenSSL's libcrypto on POSIX, CNG
// (bcrypt) on Windows. Code above the layer names neither.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace px {

class TSha256 final {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  // Adds bytes to the digest; false once anything has failed.
  bool Update(const void* data, std::size_t count);
  // The digest of everything added, in lower-case hex; empty when anything
  // failed. Ends the digest: later calls answer empty.
  std::string HexDigest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace px
