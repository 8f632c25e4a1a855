// The check that a downloaded installer is one we know: its SHA-256 digest
// against the accepted list compiled into the program.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/system.h"

namespace ftpmain {

// The SHA-256 digest, in lower-case hex, of what `file` holds from its
// current position to its end; empty when it cannot be read.
// `betweenBlocks` runs after each block read (the file may be large).
std::string FileSha256(px::FileHandle file, const std::function<void()>& betweenBlocks);

// Hashes a file while a download writes it, on a helper thread, so that
// the check after the last byte costs little time. The thread only reads
// the file; it touches nothing else of the program.
class TFollowingDigest {
 public:
  explicit TFollowingDigest(std::string path);
  ~TFollowingDigest();
  TFollowingDigest(const TFollowingDigest&) = delete;
  TFollowingDigest& operator=(const TFollowingDigest&) = delete;

  // The download has written `bytes` bytes of the file so far.
  void Written(std::uint64_t bytes);
  // The digest of the file as written, in lower-case hex, when `checked`
  // is open on the very file that was hashed and holds exactly the bytes
  // reported; empty otherwise (the caller then hashes `checked` itself).
  // `whileWaiting` runs while the thread catches up.
  std::string Finish(const std::function<void()>& whileWaiting, px::FileHandle checked);

 private:
  struct State;
  void Run();

  std::string path_;
  std::unique_ptr<State> state_;
  std::thread thread_;
};

// True when `digest` is one of the hex digests in `accepted`, separated by
// ";" (blanks around them ignored, letters in either case). An empty digest
// or list accepts nothing.
bool DigestListed(std::string_view digest, std::string_view accepted);

}  // namespace ftpmain
