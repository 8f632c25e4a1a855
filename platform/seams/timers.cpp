// The timer seam of both backends (platform/test_seams.h).
#include "platform/test_seams.h"

namespace px {

constinit bool refuseTimersSeam = false;

void RefuseTimersForTesting(bool refuse) { refuseTimersSeam = refuse; }

}  // namespace px
