// A reply line: the continuation test, the reply number and the verdict of
// every step of the dialogue on it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/KXFtp.h"
#include "net/KXFtpInternal.h"

namespace {

using kxftp::Step;
using kxftp::Verdict;

constexpr Step kSteps[] = {Step::Greeting, Step::Login,      Step::ProxyNaming, Step::Quit,    Step::Pasv,
                           Step::Port,     Step::Retr,       Step::FinalReply,  Step::Command, Step::Unjudged};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const bool continues = kxftp::TKXFTP::IsContinuationLine(line);
  if (line.empty() && continues) std::abort();
  std::int16_t number = 0;
  try {
    number = kxftp::ReplyNumberOf(line);
  } catch (const px::ERangeError&) {
    return 0;  // above 32767: the reply fails before it is judged
  }
  if (number < 0) std::abort();
  for (Step step : kSteps) {
    // Only an empty line (the server has closed) is a closed connection.
    if (kxftp::Judge(step, line, number) == Verdict::Closed && !line.empty()) std::abort();
  }
  return 0;
}
