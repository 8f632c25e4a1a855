// The parts of the application object that every backend shares: the title,
// the minimised state, the exception report, the message box's rules and the
// bounded wait. The backend gives the loop (Run, ProcessMessages,
// WaitForWork, Terminate) and its default message box.
#include "platform/application.h"

#include <chrono>
#include <thread>

#include "platform/backend.h"
#include "platform/base.h"

namespace px {

TApplication& Application() {
  static TApplication application;
  return application;
}

// Folders end at '/' or '\', so a Windows path gives the same title.
void TApplication::Initialize(int argc, char** argv) {
  if (argc < 1 || !argv || !argv[0]) return;
  std::string name = argv[0];
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  Title = name;
}

bool TApplication::WaitUntil(const std::function<bool()>& done, int boundMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMs < 0 ? 0 : boundMs);
  while (!done()) {
    int left = -1;
    if (boundMs >= 0) {
      const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (remaining <= 0) return false;
      left = static_cast<int>(remaining);
    }
    WaitForWork(left);
  }
  return true;
}

void TApplication::Minimize() {
  minimized_ = true;
  if (OnMinimize) OnMinimize();
}

void TApplication::HandleException(TObject* sender, const std::exception& error) {
  if (OnException) {
    OnException(sender, error);
    return;
  }
  MessageBox(error.what());
}

void TApplication::MessageBox(const std::string& text) {
  if (terminated_) return;
  if (presenter_) {
    presenter_(Title, text);
  } else {
    backend::PresentMessageBox(Title, text);
  }
}

void TApplication::SetMessageBoxPresenter(MessageBoxPresenter presenter) { presenter_ = std::move(presenter); }

std::string WithLineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void Sleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

namespace backend {

LRESULT CallWindowProcedure(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return procedure(window, message, wParam, lParam);
  } catch (const std::exception& error) {
    try {
      Application().HandleException(nullptr, error);
    } catch (...) {
    }
  } catch (...) {
    try {
      Application().HandleException(nullptr, Exception("Unknown exception"));
    } catch (...) {
    }
  }
  return 0;
}

}  // namespace backend
}  // namespace px
