// The mirror list as the program reads it: the downloaded bytes cut into
// lines by px::TStringList, each line split into host and installer name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/MirrorEntry.h"
#include "platform/utility.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  px::TStringList entries;
  entries.SetText(std::string(reinterpret_cast<const char*>(data), size));
  for (int i = 0; i < entries.Count(); ++i) {
    const std::string& line = entries[i];
    const ftpmain::TMirrorEntry entry = ftpmain::SplitMirrorEntry(line);
    // The host is the text before the first space; host, space and name
    // give the line back.
    if (entry.Host.find(' ') != std::string::npos) std::abort();
    const bool hasSpace = line.find(' ') != std::string::npos;
    const std::string joined = hasSpace ? entry.Host + ' ' + entry.InstallerName : entry.InstallerName;
    if (joined != line || (!hasSpace && !entry.Host.empty())) std::abort();
  }
  return 0;
}
