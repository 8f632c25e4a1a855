// Helpers for the TKXFTP tests: an event log that records what a component
// reports, in order, and the outcome of a call as one comparable text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "net/KXFtp.h"

namespace kxtest {

// Wires every event of `ftp` to `log`: "OnConnect", "OnFailure(9)",
// "status: 220 Ready" (status texts without their line end), ... A run of
// OnPacketRecvd calls is logged once as "OnPacketRecvd*", since the number
// of blocks depends on how the bytes travel.
void RecordEvents(kxftp::TKXFTP& ftp, std::vector<std::string>& log);

// "ok", or the class and message of what `call` raised, e.g.
// "FTPException: 550 No such file.\r\n" or "EAbortError: Socket send aborted".
std::string Outcome(const std::function<void()>& call);

// A command line of the transcript with the port numbers of a PORT command
// replaced by "*": "PORT 127,0,0,1,*,*".
std::vector<std::string> WithoutPortNumbers(std::vector<std::string> lines);

// Names in a directory, sorted.
std::vector<std::string> FilesIn(const std::string& directory);

}  // namespace kxtest
