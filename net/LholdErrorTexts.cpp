#include "net/LholdInternal.h"

#include <iterator>

#include "platform/socket_errors.h"

namespace lhold::internal {

namespace {

struct ErrorText {
  int code;
  const char* text;
};

// The texts the component reports, from the one list of socket errors.
#define PX_ERROR_TEXT(name, number, errnoValue, text) {number, text},
constexpr ErrorText kErrorTexts[] = {PX_SOCKET_ERRORS(PX_ERROR_TEXT)};
#undef PX_ERROR_TEXT
static_assert(std::size(kErrorTexts) == 50);

}  // namespace

const char* SocketErrorText(int code) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return nullptr;
}

}  // namespace lhold::internal
