// The number a reply line starts with (LholdReplyNumber.h).
#include "net/LholdReplyNumber.h"

#include <limits>

#include "platform/base.h"

namespace lhold {

std::int16_t ReplyNumberOf(const std::string& Line) {
  std::int64_t value = 0;
  for (std::size_t i = 0; i < Line.size() && i < 10 && Line[i] >= '0' && Line[i] <= '9'; ++i)
    value = value * 10 + (Line[i] - '0');
  if (value > std::numeric_limits<std::int32_t>::max()) value = 0;
  return px::RangeChecked<std::int16_t>(value);
}

}  // namespace lhold
