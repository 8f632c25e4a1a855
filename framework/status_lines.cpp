#include "framework/status_lines.h"

namespace px {

void TStatusLines::StatusText(const std::string& text) {
  if (held_) WriteHeld();
  held_ = text;
  sink_.FlushLater();
}

void TStatusLines::ProgressMoved() {
  if (!held_) return;
  if (sink_.Terminal()) {
    WriteInPlace(*held_);
  } else {
    // A file or a pipe gets a line every few seconds, so a long transfer
    // does not write a line per block, nor a log full of figures.
    const auto now = sink_.Now();
    if (!progressWritten_ || now - *progressWritten_ >= kProgressLineInterval) {
      progressWritten_ = now;
      unwrittenProgress_.reset();
      WriteOwnLine(*held_);
    } else {
      unwrittenProgress_ = *held_;
    }
  }
  held_.reset();
}

void TStatusLines::WriteLine(const std::string& text) {
  Settle();
  sink_.Write(text + "\n");
}

void TStatusLines::Settle() {
  WriteHeld();
  if (progressLineOpen_) {
    sink_.Write("\n");
    progressLineOpen_ = false;
  }
}

void TStatusLines::Flush() {
  if (held_) WriteHeld();
}

void TStatusLines::WriteHeld() {
  // A run of progress reports has ended: its last one comes first.
  if (unwrittenProgress_) {
    std::string progress = std::move(*unwrittenProgress_);
    unwrittenProgress_.reset();
    WriteOwnLine(progress);
  }
  if (held_) {
    std::string text = std::move(*held_);
    held_.reset();
    WriteOwnLine(text);
  }
}

void TStatusLines::WriteOwnLine(const std::string& text) {
  std::string bytes = progressLineOpen_ ? "\n" : "";
  progressLineOpen_ = false;
  sink_.Write(bytes + text + "\n");
}

void TStatusLines::WriteInPlace(const std::string& text) {
  std::string bytes = "\r" + text;
  if (sink_.ErasesLineEnd()) {
    bytes += "\x1b[K";
  } else if (progressLineOpen_ && progressLineLength_ > text.size()) {
    bytes.append(progressLineLength_ - text.size(), ' ');
  }
  sink_.Write(bytes);
  progressLineOpen_ = true;
  progressLineLength_ = text.size();
}

}  // namespace px
