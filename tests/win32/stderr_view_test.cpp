// The Windows program's view without a window (/quiet): what a window would
// show goes, a line each, to the standard error handle it inherited, as the
// Linux headless view writes it to a file or a pipe.
#include "platform/win32/win32.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "framework/forms.h"
#include "framework/win32/views.h"
#include "platform/application.h"
#include "tests/support/test_env.h"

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

// The same sequence, and the same text, as the Linux headless view's test:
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
  EXPECT_EQ(testenv::ReadFile(path), "Connected\n");
}

}  // namespace
