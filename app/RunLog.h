// The log of a run (--log FILE): lines appended in UTF-8, each with the
// time stamp (UTC, to the millisecond) of when it was written. ftpPX's
// version and settings, each host tried, the FTP dialogue (the password
// masked), each failed try, the digest and the verdict, the installer's
// command line, its exit code, the deletion, and the outcome with the exit
// code.
#pragma once

#include <string>

#include "platform/system.h"

namespace ftpmain {

class TRunLog {
 public:
  TRunLog() = default;
  ~TRunLog();
  TRunLog(const TRunLog&) = delete;
  TRunLog& operator=(const TRunLog&) = delete;

  // Opens `Path` to append to (px::OpenLogFile: no link followed, one hard
  // link only); false with the reason in `Reason`.
  bool Open(const std::string& Path, std::string& Reason);
  bool IsOpen() const { return FFile != px::kNoFile; }
  // One line: its control characters become spaces. Nothing when no log is
  // open; a line that cannot be written is lost, the run goes on.
  void Line(const std::string& Text);
  // A line of the FTP dialogue: the password of a PASS command is masked.
  void Dialogue(const std::string& Text);

 private:
  px::FileHandle FFile = px::kNoFile;
};

// A time as the log writes it: 2026-12-16T09:52:45.123Z.
std::string LogTimeStamp(long long MillisecondsSinceEpoch);

}  // namespace ftpmain
