// The application object: the message loop, the end request, the default
// report of unhandled exceptions and the plain message box.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace px {

class TObject;

// Shows a message box and waits for its OK. Tests replace it to record the
// texts and answer at once.
using MessageBoxPresenter = std::function<void(const std::string& caption, const std::string& text)>;

class TApplication final {
 public:
  // argv[0] gives the title: the program file's name without extension.
  void Initialize(int argc, char** argv);

  // Runs the message loop until the end has been asked for and seen.
  void Run();
  // Dispatches every message and event that is pending, then returns.
  void ProcessMessages();
  // Dispatches what is pending; when nothing was, sleeps until something
  // happens (a posted message, a watched socket becomes ready, a timer is
  // due, window input) or `boundMs` milliseconds pass (negative: no bound),
  // and dispatches that. Blocking operations use it instead of spinning.
  void WaitForWork(int boundMs = -1);
  // The one wait of blocking operations: dispatches messages and sleeps in
  // between (never spinning) until `done` holds or `boundMs` milliseconds
  // have passed (negative: no bound). A handler that cancels the operation
  // makes `done` hold. Returns whether `done` held.
  bool WaitUntil(const std::function<bool()>& done, int boundMs = -1);

  // Asks for the end; takes effect when a message loop sees the request.
  void Terminate();
  // The request has been seen by a loop (Run, ProcessMessages, WaitForWork).
  bool Terminated() const { return terminated_; }

  // Sets the minimised state and calls OnMinimize (a view hooks in there).
  void Minimize();
  bool Minimized() const { return minimized_; }
  std::function<void()> OnMinimize;

  // Default report of an exception that escaped a handler: a message box
  // with its message.
  void HandleException(TObject* sender, const std::exception& error);
  // Replaces the default report (tests, the timer component's callers).
  std::function<void(TObject* sender, const std::exception& error)> OnException;

  std::string Title;
  // What ended the user's session while the loop ran (on POSIX the
  // signal's name: SIGTERM, SIGHUP, SIGINT; on Windows "log-off" or
  // "shutdown"); empty while it goes on. The
  // backend sets it and asks for the end (Terminate), as the user's end
  // does.
  std::string SessionEnd;
  // Called once the session's end has been asked for (after Terminate).
  std::function<void()> OnSessionEnd;
  // A second run of the user asks this one (through the POSIX backend's
  // channel) to bring its window to the front; `startupId` is the second
  // run's start-up notification id, or empty. A window view hooks in
  // there and answers whether a window came forward.
  std::function<bool(const std::string& startupId)> OnBringToFront;

  // The plain modal message box: text, one OK button, no icon, Title as
  // caption. Closes at once once the end has been asked for and seen.
  void MessageBox(const std::string& text);
  void SetMessageBoxPresenter(MessageBoxPresenter presenter);

  // Called by the backend when a loop sees the end request.
  void MarkTerminated() { terminated_ = true; }

 private:
  bool terminated_ = false;
  bool minimized_ = false;
  MessageBoxPresenter presenter_;
};

TApplication& Application();

// Suspends the thread without dispatching anything.
void Sleep(unsigned milliseconds);

// The text with its line breaks as LF, for a message box shown as plain
// text: CR LF, a lone CR and a lone LF each make one break, so "\r\r" (the
// paragraph break of the program's messages) stays two.
std::string WithLineFeeds(const std::string& text);

}  // namespace px
