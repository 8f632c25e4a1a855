// A loopback TCP peer for the fuzz targets, on plain POSIX sockets (kept
// apart from the layer's Windows Sockets names): it accepts one connection,
// sends a script, ends its side and reads until the client closes.
#pragma once

#include <cstdint>
#include <string>

namespace fuzzpeer {

// Listens on 127.0.0.1 at a port of the system's choice; aborts when it
// cannot.
std::uint16_t Listen();

// Serves one connection with `script` (see above). Gives up after 10 s
// without a client or without a word from it.
void Serve(const std::string& script);

}  // namespace fuzzpeer
