// TKXFTP's control dialogue against a server that sends the fuzz input as
// everything it says and then closes: the greeting and login replies of
// Connect, the reply of a command, and the log-off. Every reply passes the
// one reply reader (lines, continuation lines, the number). Refusals and
// socket errors (px::Exception and its kinds) are the answers to bad
// input; crashes, sanitizer reports, hangs and unbounded memory are
// findings.
//
// The server is a plain loopback socket on a thread of its own; a data
// connection is never opened, so no port that the input names is reached.
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "net/KXFtp.h"
#include "tests/fuzz/script_peer.h"

namespace {
std::uint16_t port = 0;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  port = fuzzpeer::Listen();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::thread server(fuzzpeer::Serve, std::string(reinterpret_cast<const char*>(data), size));
  {
    kxftp::TKXFTP ftp(nullptr);
    ftp.Host = "127.0.0.1";
    ftp.Port = port;
    ftp.UserID = "anonymous";
    ftp.Password = "fuzz@example.com";
    try {
      ftp.Connect();
      ftp.DoCommand("SITE HELP");
      ftp.Disconnect();
    } catch (const px::Exception&) {
    }
  }
  server.join();
  return 0;
}
