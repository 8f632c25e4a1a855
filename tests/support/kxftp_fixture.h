// Helpers for the TKXFTP tests: the anonymous login the test servers expect,
// an event log that records what a component reports, in order, the
// OnFailure handlers a case can choose, and the outcome of a call as one
// comparable text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/KXFtp.h"

namespace kxtest {

// The scripted server's address in the tests that serve one site.
constexpr const char* ServerAddress = "127.0.0.2";

// Points `ftp` at host:port with the anonymous login of the test servers:
// user "anonymous", password "guest@example.com".
void AnonymousLogin(kxftp::TKXFTP& ftp, const std::string& host, std::uint16_t port);

// Wires every event of `ftp` to `log`: "OnConnect", "OnFailure(9)",
// "status: 220 Ready" (status texts without their line end), ... A run of
// OnPacketRecvd calls is logged once as "OnPacketRecvd*", since the number
// of blocks depends on how the bytes travel.
void RecordEvents(kxftp::TKXFTP& ftp, std::vector<std::string>& log);

// The OnFailure handler of a case.
enum class FailureHandler {
  LeavesHandledFalse,  // logs "OnFailure(9)", as RecordEvents does
  SetsHandled,         // logs "OnFailure(9) handled" and sets Handled (which must come in false)
  Absent,              // no handler
};
void UseFailureHandler(kxftp::TKXFTP& ftp, FailureHandler handler, std::vector<std::string>& log);

// "ok", or the class and message of what `call` raised, e.g.
// "FTPException: 550 No such file.\r\n" or "EAbortError: Socket send aborted".
std::string Outcome(const std::function<void()>& call);

// A command line of the transcript with the port numbers of a PORT command
// replaced by "*": "PORT 127,0,0,1,*,*".
std::vector<std::string> WithoutPortNumbers(std::vector<std::string> lines);

// Names in a directory, sorted.
std::vector<std::string> FilesIn(const std::string& directory);

}  // namespace kxtest
