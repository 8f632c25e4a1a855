// What the program asks of the system around a run: its own command line,
// the texts for whoever started it, its log file, the lock that lets one
// run of a user go at a time, and whether anyone is in front of it.
#pragma once

#include <string>

#include "platform/system.h"

namespace px {

// The command line as the system gave it, in UTF-8: on Windows
// GetCommandLineW (programs read their own arguments from it); empty on
// POSIX, where the argument vector is the command line.
std::string ProgramCommandLine();

// A text for whoever started the program. `error`: to standard error (on
// Windows also the console it was started from when it has no standard
// error), never a box; else to standard output, or that console, and on
// Windows a message box when the program has neither.
void ShowProgramText(const std::string& text, bool error);

// Opens `path` to append a log to, created when missing (mode 0600 on
// POSIX). A symbolic link or other reparse point at the name is not
// followed, and anything but a plain file, or a file with more than one
// hard link, is refused. kNoFile when it cannot be opened, with the
// reason in errno (EMLINK: more than one link; ELOOP: a link).
FileHandle OpenLogFile(const std::string& path);
// Writes all of `bytes` at the file's end; false when that fails.
bool AppendToFile(FileHandle file, const std::string& bytes);

enum class TRunLock {
  Taken,    // this run holds it until the process ends
  Held,     // another run of the same user holds it
  Failed,   // it cannot be had (the reason in errno)
};
// The lock of the user's runs, taken before the private folder is
// touched and kept for the process's life; the process inherits it to no
// one. It lives where only the user (and the system's administrators) can
// create names: on POSIX in the user's private folder, on Windows in the
// user's local application data folder, so that no other user can take
// it first (on POSIX the folder itself is locked, nothing is put in it).
// An elevated and a plain run of the same user share it; runs of
// different users, and a run as SYSTEM, each have their own.
TRunLock TakeRunLock();
// Asks the run that holds the lock to bring its window to the front, when
// it shows one (a run waiting for its installer has hidden it, and it
// stays so). False when there is none to bring.
bool BringRunToFront();

// Nobody can see a window of this run: it runs as SYSTEM, or on a window
// station without a visible desktop (session 0). False on POSIX, where a
// missing display says so.
bool NobodyInFront();

}  // namespace px
