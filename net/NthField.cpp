/*
 * Takes one field, counted from 1, out of a text split at a separator character.
 */
#include "net/Lhold.h"

namespace lhold {

std::string NthField(const std::string& Text, char Separator, int N) {
  std::string field;
  int separators = 0;
  for (char c : Text) {
    // N of 0 or less gives an empty field; "a,b,c" with N 2 gives "b".
    if (separators >= N) break;
    if (c == Separator) {
      ++separators;
    } else if (separators == N - 1) {
      field += c;
    }
  }
  return field;
}

}  // namespace lhold
