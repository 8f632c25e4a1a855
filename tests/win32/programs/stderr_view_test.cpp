// The Windows program's view without a window (/quiet): what a window would
// show goes, a line each, to the standard error handle it inherited, as the
// Linux stderr_view writes it to a file or a pipe; on a console, progress
// updates one line in place.
#include "platform/win32/internal.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/forms.h"
#include "framework/win32/stderr_view.h"
#include "platform/application.h"
#include "tests/support/fixtures/peer_socket.h"
#include "tests/support/fixtures/test_env.h"

namespace {

class StandardErrorView : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ::GetStdHandle(STD_ERROR_HANDLE);
    px::SetViewBackend(&backend_);
    form_ = std::make_unique<px::TForm>(nullptr);
    status_ = new px::TStatusBar(form_.get());
    progress_ = new px::TProgressBar(form_.get());
  }
  void TearDown() override {
    form_.reset();
    px::SetViewBackend(nullptr);
    ::SetStdHandle(STD_ERROR_HANDLE, saved_);
  }
  // Standard error becomes a new file; its path.
  std::string RedirectToFile() {
    const std::string path = dir_ / "stderr.txt";
    ::HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    files_.push_back(file);
    ::SetStdHandle(STD_ERROR_HANDLE, file);
    return path;
  }
  // A new, empty screen buffer of the console (INVALID_HANDLE_VALUE when
  // none can be made); closed with the fixture.
  ::HANDLE NewScreen() {
    ::HANDLE screen = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen != INVALID_HANDLE_VALUE) files_.push_back(screen);
    return screen;
  }
  void Progress(int position) {
    status_->SetSimpleText(std::to_string(position) + " of 300 loaded");
    progress_->SetPosition(position);
  }
  ~StandardErrorView() override {
    for (::HANDLE file : files_) ::CloseHandle(file);
  }

  testenv::ScratchDir dir_;
  px::win32::StandardErrorViewBackend backend_;
  ::HANDLE saved_ = nullptr;
  std::vector<::HANDLE> files_;
  std::unique_ptr<px::TForm> form_;
  px::TStatusBar* status_ = nullptr;
  px::TProgressBar* progress_ = nullptr;
};

// The same sequence, and the same text, as the Linux stderr_view's test:
// the status texts of a visible bar, messages with each CR a line break and
// a line end of their own.
TEST_F(StandardErrorView, ShowsTheStatusTextsOfAVisibleBarOneALine) {
  const std::string path = RedirectToFile();
  status_->Hide();
  status_->SetSimpleText("written while hidden");
  status_->SetSimpleText("last while hidden");
  form_->Show();
  EXPECT_EQ(testenv::ReadFile(path), "");
  status_->Show();
  status_->SetSimpleText("Connected");
  Progress(100);
  Progress(300);
  status_->SetSimpleText("Data Transfer Complete");
  status_->SetSimpleText("Data Transfer Complete");
  px::Application().MessageBox("Failed:\r\rsee the page");
  px::Application().MessageBox("550 Not now.\r\n");
  form_->Hide();
  status_->SetSimpleText("after the window went");
  EXPECT_EQ(testenv::ReadFile(path),
            "last while hidden\nConnected\n100 of 300 loaded\n300 of 300 loaded\nData Transfer Complete\n"
            "Data Transfer Complete\nFailed:\n\nsee the page\n550 Not now.\n\n");
}

// A program started without a standard error handle (a GUI program's usual
// start) writes nothing and goes on.
TEST_F(StandardErrorView, NoStandardErrorHandleWritesNothing) {
  for (::HANDLE none : {static_cast<::HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    ::SetStdHandle(STD_ERROR_HANDLE, none);
    form_->Show();
    status_->SetSimpleText("Connected");
    px::Application().MessageBox("Failed");
    form_->Hide();
  }
  const std::string path = RedirectToFile();
  form_->Show();
  status_->SetSimpleText("Connected");
  // A text that no position follows is written once the loop has
  // dispatched what waits. Showing the form writes the text its bar has
  // already, as on Linux.
  px::Application().ProcessMessages();
  EXPECT_EQ(testenv::ReadFile(path), "Connected\nConnected\n");
}

// Progress to a file: the first report, then about one a second, and the
// last one of the run before the next text; a run that stops without a
// next text has its last report written when the form goes.
TEST_F(StandardErrorView, ProgressToAFileIsThinnedOut) {
  const std::string path = RedirectToFile();
  form_->Show();
  status_->SetSimpleText("Beginning Data Transfer");
  const auto start = std::chrono::steady_clock::now();
  for (int position = 1; position <= 300; ++position) Progress(position);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  status_->SetSimpleText("Data Transfer Complete");
  px::Application().ProcessMessages();
  const std::string text = testenv::ReadFile(path);
  EXPECT_EQ(text.rfind("Beginning Data Transfer\n1 of 300 loaded\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n300 of 300 loaded\nData Transfer Complete\n"), std::string::npos) << text;
  // The first report, one every few seconds at most, and the last.
  const auto reports = std::count(text.begin(), text.end(), '\n') - 2;
  EXPECT_LE(reports, seconds + 2) << text;

  const std::size_t before = text.size();
  Progress(7);
  Progress(8);
  form_->Hide();
  const std::string rest = testenv::ReadFile(path).substr(before);
  EXPECT_TRUE(rest == "7 of 300 loaded\n8 of 300 loaded\n" || rest == "8 of 300 loaded\n") << rest;
}

// The lines of one console row after another, without trailing blanks.
std::vector<std::wstring> ConsoleRows(::HANDLE console, int rows) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  EXPECT_TRUE(::GetConsoleScreenBufferInfo(console, &info));
  std::vector<std::wstring> result;
  for (SHORT row = 0; row < rows; ++row) {
    std::vector<wchar_t> cells(static_cast<std::size_t>(info.dwSize.X));
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(console, cells.data(), static_cast<DWORD>(cells.size()), COORD{0, row}, &read);
    std::wstring line(cells.begin(), cells.begin() + read);
    line.erase(line.find_last_not_of(L' ') + 1);
    result.push_back(line);
  }
  return result;
}

// A console of this process's own, with screen buffers that can be read
// back (the one a process under Wine starts with gives none). The standard
// handles that making it replaces are put back; the console stays until the
// process ends, as freeing it again loses the standard output under Wine.
struct OwnConsole {
  ::HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  ::HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  bool made = (::FreeConsole(), ::AllocConsole() != 0);
  ~OwnConsole() {
    ::SetStdHandle(STD_INPUT_HANDLE, input);
    ::SetStdHandle(STD_OUTPUT_HANDLE, output);
  }
};

// A console counts as a terminal: a run of progress reports updates one
// row in place, a shorter report leaves nothing of a longer one, and the
// next text goes on the next row. A console that takes the terminal's
// erase sequence gets it; one that does not, spaces.
TEST_F(StandardErrorView, ProgressUpdatesOneRowOfAConsole) {
  OwnConsole console;
  for (const bool virtualTerminal : {false, true}) {
    SCOPED_TRACE(virtualTerminal ? "with virtual terminal processing" : "without virtual terminal processing");
    if (virtualTerminal &&
        peersocket::SkipCaseUnderWine("Wine's console takes the virtual terminal mode but writes the escape "
                                      "sequences as text"))
      continue;
    // A new, empty screen buffer of the console for each mode.
    ::HANDLE screen = NewScreen();
    if (screen == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console can be made here";
    DWORD mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    if (virtualTerminal) mode |= ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    if (!::SetConsoleMode(screen, mode)) {
      ASSERT_TRUE(virtualTerminal);
      GTEST_SKIP() << "the console takes no virtual terminal processing";
    }
    ::SetStdHandle(STD_ERROR_HANDLE, screen);

    status_->SetSimpleText("");  // nothing left to show from the mode before
    form_->Show();
    status_->SetSimpleText("Beginning Data Transfer");
    Progress(100);
    Progress(1000);
    Progress(300);
    status_->SetSimpleText("Data Transfer Complete");
    px::Application().ProcessMessages();
    Progress(5);
    px::Application().MessageBox("Stopped");
    form_->Hide();
    EXPECT_EQ(ConsoleRows(screen, 6),
              (std::vector<std::wstring>{L"Beginning Data Transfer", L"300 of 300 loaded", L"Data Transfer Complete",
                                         L"5 of 300 loaded", L"Stopped", L""}));
  }
}

// A console gets the text as its characters whatever its code page: a
// Cyrillic path in a message, and the line about an unknown argument, come
// out as they are (UTF-8 bytes written with WriteFile would be read in the
// console's code page, here 437). A file gets UTF-8, CJK too. (Wine's
// console ends the process at a CJK character: none is written to it.)
TEST_F(StandardErrorView, ConsoleGetsTheCharactersAndAFileUtf8) {
  OwnConsole console;
  ::HANDLE screen = NewScreen();
  if (screen == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console can be made here";
  ::SetConsoleOutputCP(437);
  ::SetStdHandle(STD_ERROR_HANDLE, screen);
  const std::string path = "C:\\Users\\\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0\\px_cab.exe";  // Анна
  px::Application().MessageBox("cannot open " + path);
  px::WriteStandardError("ftpPX: ignoring the unknown argument \"" + path + "\"\n");
  EXPECT_EQ(ConsoleRows(screen, 2), (std::vector<std::wstring>{px::win32::Wide("cannot open " + path),
                                              px::win32::Wide("ftpPX: ignoring the unknown argument \"" + path + "\"")}));
  const std::string file = RedirectToFile();
  const std::string cjk = "\xe4\xb8\x8b\xe8\xbd\xbd";  // 下载
  px::WriteStandardError(path + cjk + "\n");
  EXPECT_EQ(testenv::ReadFile(file), path + cjk + "\n");
}

}  // namespace
