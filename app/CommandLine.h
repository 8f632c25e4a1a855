// Command-line text split into words by the rules that Windows programs
// read (CommandLineToArgvW, the C runtime): blanks separate words, double
// quotes group, a backslash escapes only a double quote. ftpPX.exe reads
// its own arguments so, finds the text after "--" to pass on verbatim,
// and on POSIX the installer's quiet arguments (a setting) become an
// argument vector by the same rules.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ftpmain {

struct TCommandWord {
  std::string Text;   // the word, quotes and escapes taken out
  std::size_t Begin;  // where it starts in the line
  std::size_t End;    // where it ends in the line (past its last byte)
};

// The words of `Line`. With `FirstIsProgram` the first word is a program's
// name, read as Windows reads it (up to the next quote when it starts with
// one, else up to a blank; no escapes).
std::vector<TCommandWord> SplitCommandLine(const std::string& Line, bool FirstIsProgram = false);

// The words' texts only.
std::vector<std::string> SplitArguments(const std::string& Line);

// `Arguments` written as one line, each quoted where it needs to be so that
// SplitCommandLine gives them back (for the log).
std::string JoinArguments(const std::vector<std::string>& Arguments);

}  // namespace ftpmain
