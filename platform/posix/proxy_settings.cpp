// POSIX keeps no proxy settings of its own apart from the environment,
// which the program reads itself.
#include "platform/proxy_settings.h"

namespace px {

bool SystemProxyFor(const std::string&, std::string& List, std::string& Bypass) {
  List.clear();
  Bypass.clear();
  return false;
}

}  // namespace px
