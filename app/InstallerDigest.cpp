#include "app/InstallerDigest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace ftpmain {

namespace {

constexpr std::size_t kBlockSize = 1 << 20;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
struct DigestFreer {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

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

std::string Hex(const unsigned char* digest, unsigned int length) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace

std::string FileSha256(const std::string& path, const std::function<void()>& betweenBlocks) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return {};
  // Reads go straight into the block, not through a second buffer.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  std::unique_ptr<EVP_MD_CTX, DigestFreer> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
  std::vector<unsigned char> block(kBlockSize);
  for (;;) {
    std::size_t count = std::fread(block.data(), 1, block.size(), file.get());
    if (count > 0 && EVP_DigestUpdate(context.get(), block.data(), count) != 1) return {};
    if (count < block.size()) break;
    if (betweenBlocks) betweenBlocks();
  }
  if (std::ferror(file.get())) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return {};
  return Hex(digest, length);
}

struct TFollowingDigest::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t written = 0;  // reported by the download
  std::uint64_t hashed = 0;   // read and hashed by the thread
  bool finishing = false;
  bool stopping = false;
  bool failed = false;
  bool done = false;
  std::unique_ptr<EVP_MD_CTX, DigestFreer> context{EVP_MD_CTX_new()};
};

TFollowingDigest::TFollowingDigest(std::string path) : path_(std::move(path)), state_(std::make_unique<State>()) {
  if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1) state_->failed = true;
  thread_ = std::thread([this] { Run(); });
}

TFollowingDigest::~TFollowingDigest() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  thread_.join();
}

void TFollowingDigest::Written(std::uint64_t bytes) {
  {
    std::lock_guard lock(state_->mutex);
    if (bytes <= state_->written) return;
    state_->written = bytes;
  }
  state_->changed.notify_all();
}

void TFollowingDigest::Run() {
  State& s = *state_;
  std::unique_ptr<std::FILE, FileCloser> file;
  std::vector<unsigned char> block;
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.changed.wait(lock, [&] { return s.stopping || s.failed || s.finishing || s.written > s.hashed; });
    if (s.stopping) return;
    if (s.failed || (s.finishing && s.hashed == s.written)) {
      // Closed before the caller goes on to start the installer, which must
      // not inherit it.
      lock.unlock();
      file.reset();
      lock.lock();
      s.done = true;
      s.changed.notify_all();
      return;
    }
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(s.written - s.hashed, kBlockSize));
    lock.unlock();
    // The file exists from the download's first block on; bytes reported as
    // written are there to be read.
    if (!file) {
      file.reset(std::fopen(path_.c_str(), "rb"));
      if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
      block.resize(kBlockSize);
    }
    bool ok = file && std::fread(block.data(), 1, count, file.get()) == count &&
         EVP_DigestUpdate(s.context.get(), block.data(), count) == 1;
    lock.lock();
    if (ok) {
      s.hashed += count;
    } else {
      s.failed = true;
    }
  }
}

std::string TFollowingDigest::Finish(const std::function<void()>& whileWaiting) {
  State& s = *state_;
  std::uint64_t bytes = 0;
  {
    std::unique_lock lock(s.mutex);
    s.finishing = true;
    s.changed.notify_all();
    while (!s.changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return s.done; })) {
      if (!whileWaiting) continue;
      lock.unlock();
      whileWaiting();
      lock.lock();
    }
    if (s.failed || s.hashed != s.written || s.written == 0) return {};
    bytes = s.hashed;
  }
  std::error_code error;
  if (std::filesystem::file_size(path_, error) != bytes || error) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(s.context.get(), digest, &length) != 1) return {};
  return Hex(digest, length);
}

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
