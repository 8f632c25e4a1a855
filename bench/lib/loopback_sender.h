// Shared by the receive benchmarks: big test files, the prefault step, and a
// child process that sends a file over one loopback connection.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

constexpr std::size_t kMiB = 1024 * 1024;

inline void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + " failed");
}

inline double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

inline void WriteFileOfSize(const std::string& path, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(fd >= 0, "creating a file");
  std::vector<char> block(kMiB);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  for (std::size_t written = 0; written < size;) {
    const ssize_t n = write(fd, block.data(), std::min(block.size(), size - written));
    Check(n > 0, "writing a file");
    written += static_cast<std::size_t>(n);
  }
  close(fd);
}

// Writes and deletes a file of `size` bytes, so that the next run writes into
// memory freed a moment ago (freed memory goes back to the host after about
// 2 s on these machines, and cold memory costs about 1 s per GiB more).
inline void Prefault(const std::string& directory, std::size_t size) {
  const std::string path = directory + "/bench.prefault";
  WriteFileOfSize(path, size);
  unlink(path.c_str());
}

// A child process that accepts one connection on a loopback port and sends
// `source` over it with sendfile; the destructor waits for it.
class LoopbackSender {
 public:
  explicit LoopbackSender(const std::string& source) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Check(bind(listener, reinterpret_cast<sockaddr*>(&address_), sizeof address_) == 0, "bind");
    Check(listen(listener, 1) == 0, "listen");
    socklen_t length = sizeof address_;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address_), &length);
    pid_ = fork();
    Check(pid_ >= 0, "fork");
    if (pid_ == 0) Serve(listener, source);
    close(listener);
  }
  ~LoopbackSender() { waitpid(pid_, nullptr, 0); }
  LoopbackSender(const LoopbackSender&) = delete;
  LoopbackSender& operator=(const LoopbackSender&) = delete;

  const sockaddr_in& Address() const { return address_; }
  std::uint16_t Port() const { return ntohs(address_.sin_port); }

 private:
  [[noreturn]] static void Serve(int listener, const std::string& source) {
    const int connection = accept(listener, nullptr, nullptr);
    const int file = open(source.c_str(), O_RDONLY);
    struct stat info {};
    fstat(file, &info);
    off_t offset = 0;
    while (offset < info.st_size) {
      if (sendfile(connection, file, &offset, static_cast<std::size_t>(info.st_size - offset)) <= 0) break;
    }
    close(connection);
    _exit(0);
  }

  sockaddr_in address_{};
  pid_t pid_ = -1;
};

}  // namespace bench
