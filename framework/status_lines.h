// The lines of a view without a window: what the status bar shows and the
// message boxes, written as text to one output (standard error). The rules
// are the same on every platform; the backend gives the output (a sink).
//
// A status text is held until it is known whether a progress bar position
// follows it: one that does is a progress report ("N of M loaded"), one
// that does not is written as a line once the loop has dispatched what
// waits (the sink's FlushLater), or before anything written after it.
//
// On a terminal a run of progress reports updates one line in place. To a
// file or a pipe they go as lines, at most one every kProgressLineInterval,
// and the last
// one of a run at its end (before the next text, or when the view settles),
// so a long transfer does not write a line per block.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace px {

// How often a file or a pipe gets a progress line.
constexpr std::chrono::seconds kProgressLineInterval{5};

// Where the lines go.
class TStatusLineSink {
 public:
  using TClock = std::chrono::steady_clock;

  virtual ~TStatusLineSink() = default;
  // Writes the bytes as they are (no more is added).
  virtual void Write(const std::string& bytes) = 0;
  // The output is a terminal: progress reports update one line in place.
  virtual bool Terminal() = 0;
  // The terminal understands ESC [ K (erase to the end of the line); when
  // it does not, a shorter line written in place is padded with spaces.
  virtual bool ErasesLineEnd() { return true; }
  // Asks for one call of TStatusLines::Flush after the current handler has
  // returned and what waits in the loop has been dispatched. Further asks
  // before that call may be ignored.
  virtual void FlushLater() = 0;
  // The clock of the one-a-second rule.
  virtual TClock::time_point Now() { return TClock::now(); }
};

class TStatusLines {
 public:
  explicit TStatusLines(TStatusLineSink& sink) : sink_(sink) {}
  TStatusLines(const TStatusLines&) = delete;
  TStatusLines& operator=(const TStatusLines&) = delete;

  // The status bar shows a new text.
  void StatusText(const std::string& text);
  // The progress bar's position moved: the text held, if any, is a
  // progress report.
  void ProgressMoved();
  // A text of its own (a message, a trace line) as a line, after what is
  // held and after an open progress line has been ended.
  void WriteLine(const std::string& text);
  // Ends an open progress line and writes what is held: the last progress
  // report not written yet and the held status text.
  void Settle();
  // The later call that FlushLater asked for: writes what is held.
  void Flush();

 private:
  void WriteHeld();
  void WriteOwnLine(const std::string& text);
  void WriteInPlace(const std::string& text);

  TStatusLineSink& sink_;
  std::optional<std::string> held_;
  // On a terminal: a progress line is open, and how long it is.
  bool progressLineOpen_ = false;
  std::size_t progressLineLength_ = 0;
  // Not on a terminal: the latest progress report not written yet, and
  // when one was last written.
  std::optional<std::string> unwrittenProgress_;
  std::optional<TStatusLineSink::TClock::time_point> progressWritten_;
};

}  // namespace px
