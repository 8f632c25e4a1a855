/*
 * Gives the text before the first space as host and the rest as name; with no space, find yields
 * npos and the whole line is the name.
 */
#include "app/MirrorEntry.h"

namespace ftpmain {

TMirrorEntry SplitMirrorEntry(const std::string& Line) {
  const std::size_t space = Line.find(' ');
  if (space == std::string::npos) return {std::string(), Line};
  return {Line.substr(0, space), Line.substr(space + 1)};
}

}  // namespace ftpmain
