/*
 * Computes SHA-256 digests of a downloaded installer and checks a digest against an accepted list.
 * FileSha256 hashes an open file in one pass. TFollowingDigest hashes the same file on a helper
 * thread while the download reports progress through Written. Finish then returns that digest only
 * when the handle to be checked is the very file that was hashed and has exactly the hashed size.
 * The caller and the thread share State under its mutex, and Run sleeps on the condition variable
 * until there are more bytes to hash or a stop, failure or finish flag is set.
 */
#include "app/InstallerDigest.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "app/WaitKeepingLive.h"
#include "platform/digest.h"

namespace ftpmain {

namespace {

// One mebibyte (1 << 20 = 1048576 bytes) is the most that FileSha256 and Run read and hash in one
// step, so betweenBlocks runs, and Run's lock is released, once per block of at most this size.
constexpr std::size_t kBlockSize = 1 << 20;

// Closes the file it holds.
struct OpenFile {
  px::FileHandle handle = px::kNoFile;
  OpenFile() = default;
  // Copying is deleted so that only one object ever closes a given handle.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (handle != px::kNoFile) px::CloseFile(handle);
  }
};

// Reads exactly `count` bytes; false at an early end or an error.
bool ReadExactly(px::FileHandle file, unsigned char* buffer, std::size_t count) {
  // ReadFile may return fewer bytes than asked, so the loop reads until count reaches zero. A
  // return of 0 (end of file before count bytes) or a negative error both give false, so a partly
  // filled buffer is never hashed.
  while (count > 0) {
    const long long got = px::ReadFile(file, buffer, count);
    if (got <= 0) return false;
    buffer += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool SameHex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// Reads block by block until ReadFile returns 0. An invalid handle, a read error or a failed
// Update all give an empty string, so an empty result means no digest; an empty file still gets a
// real hex digest.
std::string FileSha256(px::FileHandle file, const std::function<void()>& betweenBlocks) {
  if (file == px::kNoFile) return {};
  px::TSha256 digest;
  std::vector<unsigned char> block(kBlockSize);
  for (;;) {
    const long long got = px::ReadFile(file, block.data(), block.size());
    if (got < 0) return {};
    if (got == 0) break;
    if (!digest.Update(block.data(), static_cast<std::size_t>(got))) return {};
    if (betweenBlocks) betweenBlocks();
  }
  return digest.HexDigest();
}

struct TFollowingDigest::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t written = 0;  // reported by the download
  std::uint64_t hashed = 0;   // read and hashed by the thread
  // finishing is set by Finish, and the thread then ends once hashed catches up with written.
  // stopping is set by the destructor, and the thread returns without setting done. failed marks a
  // failed open, read or hash. done tells Finish that the thread has stopped touching file and
  // digest.
  bool finishing = false;
  bool stopping = false;
  bool failed = false;
  bool done = false;
  // Opened by the thread at the first bytes; read by Finish once the
  // thread is done.
  OpenFile file;
  px::TSha256 digest;
};

TFollowingDigest::TFollowingDigest(std::string path) : path_(std::move(path)), state_(std::make_unique<State>()) {
  // The thread starts in the body, after path_ and state_ are built, because Run reads both from
  // its first step.
  thread_ = std::thread([this] { Run(); });
}

TFollowingDigest::~TFollowingDigest() {
  {
    std::lock_guard lock(state_->mutex);
    // Sets stopping under the lock, then wakes the thread and joins it. join waits out a block
    // being read outside the lock, so State outlives every use the thread makes of it.
    state_->stopping = true;
  }
  state_->changed.notify_all();
  thread_.join();
}

void TFollowingDigest::Written(std::uint64_t bytes) {
  {
    std::lock_guard lock(state_->mutex);
    // The count only grows: a report no larger than the last is ignored, so a late or repeated
    // call never moves written back below hashed.
    if (bytes <= state_->written) return;
    state_->written = bytes;
  }
  state_->changed.notify_all();
}

void TFollowingDigest::Run() {
  State& s = *state_;
  std::vector<unsigned char> block;
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.changed.wait(lock, [&] { return s.stopping || s.failed || s.finishing || s.written > s.hashed; });
    if (s.stopping) return;
    // A failure ends the thread at once. Finishing ends it only after every reported byte is
    // hashed, so Finish waits for the last block. In both cases done is set and waiters are woken.
    if (s.failed || (s.finishing && s.hashed == s.written)) {
      s.done = true;
      s.changed.notify_all();
      return;
    }
    // At most one block per pass. With written = 3,000,000 and hashed = 0, the passes hash
    // 1,048,576, then 1,048,576, then 902,848 bytes.
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(s.written - s.hashed, kBlockSize));
    // The open, read and hash run without the lock so that Written and Finish are not held up
    // meanwhile; only this thread touches file and digest until done is set.
    lock.unlock();
    // The file exists from the download's first block on; bytes reported as
    // written are there to be read.
    if (s.file.handle == px::kNoFile) {
      // The file is opened on the first reported bytes, so a download that never writes opens
      // nothing. A failed open makes ok false, and the thread fails.
      s.file.handle = px::OpenFileForReading(path_);
      block.resize(kBlockSize);
    }
    bool ok = s.file.handle != px::kNoFile && ReadExactly(s.file.handle, block.data(), count) &&
              s.digest.Update(block.data(), count);
    lock.lock();
    if (ok) {
      s.hashed += count;
    } else {
      s.failed = true;
    }
  }
}

std::string TFollowingDigest::Finish(const std::function<void()>& whileWaiting, px::FileHandle checked) {
  State& s = *state_;
  {
    std::unique_lock lock(s.mutex);
    s.finishing = true;
    s.changed.notify_all();
    WaitKeepingLive(lock, s.changed, [&] { return s.done; }, whileWaiting);
    // A failure, unhashed bytes, or nothing written at all gives empty, and the caller then hashes
    // the file itself.
    if (s.failed || s.hashed != s.written || s.written == 0) return {};
  }
  // The file that is to run must be the one hashed, and hold no more.
  std::uint64_t size = 0;
  // Once done is set the thread no longer touches file or digest, so they are read here without
  // the lock. A file that was replaced, or that grew or shrank after hashing, gives empty.
  if (checked == px::kNoFile || !px::SameFile(s.file.handle, checked) || !px::GetFileSize(checked, size) ||
      size != s.hashed)
    return {};
  return s.digest.HexDigest();
}

// Walks the items split at ';', trimming blanks and skipping empty ones. For example, digest
// "bb22" against "aa11; BB22" fails on "aa11" and then matches "BB22" ignoring case.
bool DigestListed(std::string_view digest, std::string_view accepted) {
  if (digest.empty()) return false;
  while (!accepted.empty()) {
    std::size_t end = accepted.find(';');
    std::string_view item = Trimmed(accepted.substr(0, end));
    if (!item.empty() && SameHex(item, digest)) return true;
    if (end == std::string_view::npos) break;
    accepted.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace ftpmain
