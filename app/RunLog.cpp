// The run's log file.
#include "app/RunLog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "platform/program.h"

namespace ftpmain {

TRunLog::~TRunLog() {
  if (IsOpen()) px::CloseFile(FFile);
}

// errno is cleared first, so a failure that sets no errno reads "it cannot be opened" rather than
// a stale earlier reason; EMLINK and ELOOP get their own wording for the link checks of
// px::OpenLogFile.
bool TRunLog::Open(const std::string& Path, std::string& Reason) {
  errno = 0;
  FFile = px::OpenLogFile(Path);
  if (IsOpen()) return true;
  const int error = errno;
  std::string why = error == EMLINK ? "it has more than one hard link"
                    : error == ELOOP ? "it is a link"
                    : error == 0    ? "it cannot be opened"
                                    : std::generic_category().message(error);
  Reason = "cannot open the log " + Path + ": " + why;
  return false;
}

void TRunLog::Line(const std::string& Text) {
  if (!IsOpen()) return;
  using namespace std::chrono;
  const long long now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  std::string line = LogTimeStamp(now) + " " + Text;
  // Only bytes below 0x20 and DEL are replaced; bytes of 0x80 and up pass, so UTF-8 text stays
  // whole.
  for (std::size_t i = 0; i < line.size(); ++i)
    if (static_cast<unsigned char>(line[i]) < 0x20 || line[i] == 0x7f) line[i] = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  px::AppendToFile(FFile, line + "\n");
}

void TRunLog::Dialogue(const std::string& Text) {
  // The component reports the login's PASS without its argument; any PASS
  // is written masked all the same.
  if (Text.rfind("PASS", 0) == 0) {
    Line("FTP: PASS ********");
    return;
  }
  Line("FTP: " + Text);
}

// Days to a civil date (proleptic Gregorian), as in Howard Hinnant's
// algorithm: no calendar of the system involved.
std::string LogTimeStamp(long long MillisecondsSinceEpoch) {
  const long long ms = MillisecondsSinceEpoch % 1000;
  long long seconds = MillisecondsSinceEpoch / 1000;
  long long days = seconds / 86400;
  seconds %= 86400;
  // Shifts the day count to an epoch of 0000-03-01, so each leap day falls last in its year; for 0
  // ms, days is 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306.
  days += 719468;
  const long long era = days / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // mp counts months from March: 306 gives mp 10, day 1, month 1, year 369 + 1600 + 1 = 1970.
  const long long mp = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[80];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", year, month, day, seconds / 3600,
                seconds / 60 % 60, seconds % 60, ms);
  return text;
}

}  // namespace ftpmain
