// TForm1 as the run's view and wiring: its start, its described methods
// (which hand over to the run), and what the run shows through the window
// and its message boxes.
#include "app/FTPMain.h"

#include "app/Language.h"
#include "app/Settings.h"
#include "framework/forms_view.h"
#include "net/HostAddress.h"
#include "platform/application.h"
#include "platform/proxy_settings.h"
#include "platform/window.h"

namespace ftpmain {

TForm1* Form1 = nullptr;

namespace {

// A text as one line: control characters (the CR LF of a reply) become
// spaces, and trailing blanks go.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A reason as the line an unattended run writes: "ftpPX: <reason>".
std::string ReasonLine(const std::string& reason) { return px::Application().Title + ": " + OneLine(reason); }

}  // namespace

void TForm1::FormCreate(px::TObject*) {
  // The description's texts in the language chosen.
  SetCaption(Text(Caption()));
  Label1->SetCaption(Text(Label1->Caption()));
  btnClose->SetCaption(Text(btnClose->Caption()));
  FStartPending = true;
  StatusBar1->Hide();
}

void TForm1::FormActivate(px::TObject*) {
  if (!FStartPending) return;
  px::PostMessage(Handle(), WM_STARTDOWNLOAD, 0, 0);
  FStartPending = false;
}

void TForm1::WndProc(px::TMessage& Message) {
  if (Message.Msg == WM_STARTDOWNLOAD) {
    WMStartDownload(Message);
    return;
  }
  if (Message.Msg == WM_INSTALLERENDED) {
    // The loop saw the installer's process end: the timer's check at once.
    waitTimerTimer(this);
    return;
  }
  TForm::WndProc(Message);
}

void TForm1::WMStartDownload(px::TMessage&) {
  // No one can press Cancel or read a message box: the run has no window
  // (no display, or the unattended switch).
  TRunSetup setup;
  setup.Settings = Settings;
  setup.Unattended = FOptions.Unattended || (View() && !View()->UserPresent());
  // A display is there but the window cannot be shown on it: someone may
  // sit in front, so the run goes on without a window but is no silent
  // install; the installer shows its own dialogs.
  if (!FOptions.Unattended && setup.Unattended && !px::WindowFailure().empty()) {
    setup.SomeoneMayBeInFront = true;
    const std::string said = "no window (" + px::WindowFailure() +
                             "): the run goes on without one, and the installer starts without its quiet arguments";
    if (FLog) FLog->Line(said);
    px::ViewBackend().PresentMessage(px::Application().Title, ReasonLine(said));
  }
  setup.UnattendedTimeOutMs = FOptions.UnattendedTimeOutMs;
  setup.InstallerArguments = FOptions.InstallerArguments;
  setup.InstallerArgumentsText = FOptions.InstallerArgumentsText;
  setup.Log = FLog;
  setup.Proxies.Option = FOptions.Proxy;
  setup.Proxies.Environment = [](const char* name) -> const char* { return std::getenv(name); };
  setup.Proxies.SystemSettings = px::SystemProxyFor;
  FRun.Start(*KXFTP1, setup);
}

void TForm1::ChooseServer(std::string& InstallerName) { FRun.ChooseServer(InstallerName); }

void TForm1::waitTimerTimer(px::TObject*) { FRun.InstallerCheck(); }

void TForm1::DownloadFailed() { FRun.Fail(TRunEnd::EveryHostFailed, std::string()); }

void TForm1::DeleteInstaller() { FRun.DeleteInstaller(); }

void TForm1::btnCloseClick(px::TObject*) {
  // Ends the process at once, and what was downloaded stays.
  FRun.Cancel();
  if (OnEndAtOnce) OnEndAtOnce(FRun.Outcome());
}

void TForm1::Stage(TRunStage Stage) {
  switch (Stage) {
    case TRunStage::FetchingInstaller:
      StatusBar1->Show();
      break;
    case TRunStage::TryingAnotherServer:
      StatusBar1->SetSimpleText(Text("Trying another server"));
      break;
    case TRunStage::WaitingForInstaller:
      Hide();
      px::Application().Minimize();
      waitTimer->SetEnabled(true);
      // The loop posts WM_INSTALLERENDED when the process ends; the
      // timer's check then runs at once instead of at the next tick.
      if (FInstallerProcess.hProcess) px::WatchProcess(FInstallerProcess.hProcess, Handle(), WM_INSTALLERENDED);
      break;
  }
}

void TForm1::ResetProgress() {
  ProgressBar1->SetMin(0);
  ProgressBar1->SetPosition(0);
  ProgressBar1->SetMax(0);
}

void TForm1::Progress(const TRunProgress& Progress) {
  if (FRun.Unattended()) {
    // The console reads the whole file's share and the host it comes from
    // before the described text; never a negative figure.
    const std::uint64_t total = static_cast<std::uint32_t>(Progress.BytesTotal);
    std::string share;
    if (total > 0) share = std::to_string(Progress.Received >= total ? 100 : Progress.Received * 100 / total) + "%, ";
    StatusBar1->SetSimpleText(lhold::HostForDisplay(KXFTP1->Host) + ": " + share +
                              Format(Text("%1 of %2 loaded"),
                                     {std::to_string(Progress.Received), std::to_string(total)}));
  } else {
    StatusBar1->SetSimpleText(
        Format(Text("%1 of %2 loaded"), {std::to_string(Progress.BytesRecvd), std::to_string(Progress.BytesTotal)}));
  }
  // The run resets the maximum before each download, so the first block
  // of a transfer sets it and later blocks leave it.
  if (ProgressBar1->Max() == 0) ProgressBar1->SetMax(Progress.BytesTotal);
  ProgressBar1->SetPosition(Progress.BytesRecvd);
}

void TForm1::Message(TRunMessage Message, const std::string& Reason) {
  switch (Message) {
    case TRunMessage::ConnectionFailed:
      px::Application().MessageBox(Text("Connection Failed"));
      break;
    case TRunMessage::HostNotResolved:
      px::Application().MessageBox(Text("Unable to connect to FTP server"));
      break;
    case TRunMessage::Unsupported:
      px::Application().MessageBox(Text("DoCommand unsupported"));
      break;
    case TRunMessage::TryFailed:
      px::Application().MessageBox(ReasonLine(Reason));
      break;
    case TRunMessage::DownloadFailed: {
      // The address reads left to right in a right-to-left text.
      std::string text = std::string(Text("Auto-download failed. Please install Paginex from:")) + "\r\r" +
                         LeftToRight(Settings.ManualInstallAddress);
      // Without a window the reason comes first, on a line of its own; the
      // window's message stays as it is.
      if (FRun.Unattended() && !Reason.empty()) text = ReasonLine(Reason) + "\n" + text;
      px::Application().MessageBox(text);
      break;
    }
    case TRunMessage::InstallerEnded:
      // The window shows nothing of it; the log has it.
      if (FRun.Unattended()) px::ViewBackend().PresentMessage(px::Application().Title, ReasonLine(Reason));
      break;
    case TRunMessage::NotDeleted:
      // Shown even once the end has been asked for.
      px::ViewBackend().PresentMessage(px::Application().Title, ReasonLine(Reason));
      break;
  }
}

bool TForm1::EndAsked() const { return px::Application().Terminated(); }

void TForm1::KeepLive() { px::Application().ProcessMessages(); }

void TForm1::End(const TRunOutcome& Outcome) {
  // A failed run closes the window, which as the main window asks the
  // application to end; a run whose installer has ended asks it directly.
  if (Outcome.End == TRunEnd::Installed) {
    px::Application().Terminate();
  } else {
    Close();
  }
}

}  // namespace ftpmain
