// SHA-256 of the layer against the standard's test vectors.
#include <gtest/gtest.h>

#include <string>

#include "platform/digest.h"

namespace {

// Splits data into pieces of `piece` bytes with a shorter last one; a million bytes in pieces of
// 65536 are 15 full pieces and one of 16960.
std::string Sha256(const std::string& data, std::size_t piece) {
  px::TSha256 digest;
  for (std::size_t at = 0; at < data.size(); at += piece) {
    EXPECT_TRUE(digest.Update(data.data() + at, std::min(piece, data.size() - at)));
  }
  return digest.HexDigest();
}

TEST(DigestTest, KnownDigestsWhateverThePieces) {
  const struct {
    const char* name;
    std::string data;
    const char* hex;
  } cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 63 is one byte short of SHA-256's 64-byte block, so pieces straddle block boundaries.
    for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{65536}}) {
      // Only the short inputs are fed one byte at a time.
      if (piece == 1 && c.data.size() > 1000) continue;
      EXPECT_EQ(Sha256(c.data, piece), c.hex) << "pieces of " << piece;
    }
  }
}

TEST(DigestTest, EndsWithItsDigest) {
  px::TSha256 digest;
  EXPECT_TRUE(digest.Update("abc", 3));
  EXPECT_EQ(digest.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // After HexDigest, Update returns false and a second HexDigest returns empty text.
  EXPECT_FALSE(digest.Update("more", 4));
  EXPECT_EQ(digest.HexDigest(), "") << "a second answer would be of nothing";
}

}  // namespace
