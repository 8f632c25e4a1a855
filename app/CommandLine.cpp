// Splitting and joining command-line words by the Windows rules.
#include "app/CommandLine.h"

namespace ftpmain {

namespace {

// Newline and carriage return separate words as space and tab do.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::vector<TCommandWord> SplitCommandLine(const std::string& Line, bool FirstIsProgram) {
  std::vector<TCommandWord> words;
  std::size_t i = 0;
  const std::size_t n = Line.size();
  auto skipBlanks = [&] {
    while (i < n && IsBlank(Line[i])) ++i;
  };
  skipBlanks();
  // The program's word has no escapes: a leading quote runs to the next quote, or to the end of
  // the line when none follows.
  if (FirstIsProgram && i < n) {
    const std::size_t begin = i;
    std::string text;
    if (Line[i] == '"') {
      ++i;
      while (i < n && Line[i] != '"') text += Line[i++];
      if (i < n) ++i;
    } else {
      while (i < n && !IsBlank(Line[i])) text += Line[i++];
    }
    words.push_back({text, begin, i});
    skipBlanks();
  }
  while (i < n) {
    const std::size_t begin = i;
    std::string text;
    bool quoted = false;
    // Inside quotes blanks stay in the word; an unclosed quote takes the rest of the line.
    while (i < n && (quoted || !IsBlank(Line[i]))) {
      if (Line[i] == '\\') {
        std::size_t slashes = 0;
        while (i < n && Line[i] == '\\') ++slashes, ++i;
        // Example: a\\\"b has three backslashes, giving one backslash and a literal quote: a\"b.
        // With four, two backslashes remain and the quote toggles grouping.
        if (i < n && Line[i] == '"') {
          // 2n backslashes and a quote: n backslashes, the quote groups;
          // 2n+1: n backslashes and a quote as text.
          text.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            text += '"';
            ++i;
          }
        } else {
          // Backslashes not followed by a quote are literal, so C:\dir\x keeps both.
          text.append(slashes, '\\');
        }
      } else if (Line[i] == '"') {
        // Inside quotes, two quotes are one quote as text.
        if (quoted && i + 1 < n && Line[i + 1] == '"') {
          text += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        text += Line[i++];
      }
    }
    // A lone "" still yields a word, an empty one, because the loop was entered.
    words.push_back({text, begin, i});
    skipBlanks();
  }
  return words;
}

std::vector<std::string> SplitArguments(const std::string& Line) {
  std::vector<std::string> texts;
  for (TCommandWord& word : SplitCommandLine(Line)) texts.push_back(std::move(word.Text));
  return texts;
}

std::string JoinArguments(const std::vector<std::string>& Arguments) {
  std::string line;
  for (const std::string& argument : Arguments) {
    if (!line.empty()) line += ' ';
    // An empty argument is written as "" so that splitting gives it back.
    bool plain = !argument.empty();
    for (char c : argument)
      if (IsBlank(c) || c == '"') plain = false;
    if (plain) {
      line += argument;
      continue;
    }
    line += '"';
    std::size_t slashes = 0;
    for (char c : argument) {
      if (c == '\\') {
        ++slashes;
        continue;
      }
      // Backslashes before a quote are doubled, and the quote escaped.
      line.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
      slashes = 0;
      line += c;
    }
    line.append(slashes * 2, '\\');
    line += '"';
  }
  return line;
}

}  // namespace ftpmain
