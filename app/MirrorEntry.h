// One line of the mirror list: the host, one space, the installer's name.
// The host is a name or an address: dotted IPv4, IPv6 bare or in brackets.
#pragma once

#include <string>

namespace ftpmain {

struct TMirrorEntry {
  std::string Host;
  std::string InstallerName;
};

// Splits a line at its first space; the name keeps any further spaces. A
// line without a space names no host: all of it is the name.
TMirrorEntry SplitMirrorEntry(const std::string& Line);

}  // namespace ftpmain
