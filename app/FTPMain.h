// Unit FTPMain: the download window TForm1, the view and the event source
// of the run (app/DownloadRun.h) that fetches the Paginex installer, starts
// it, waits for its end and removes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/DownloadRun.h"
#include "app/Options.h"
#include "app/RunEvents.h"
#include "net/KXFtp.h"
#include "framework/forms.h"
#include "platform/system.h"

namespace ftpmain {

// Posted by the window to itself at its first activation; starts the
// sequence from the message loop.
constexpr px::UINT WM_STARTDOWNLOAD = px::WM_USER + 500;  // 0x05F4
// Posted by the loop to the window when the installer's process has ended.
constexpr px::UINT WM_INSTALLERENDED = px::WM_USER + 501;

class TForm1 final : public px::TForm, private TRunView {
 public:
  // Creates the window from its description; runs FormCreate. The run is
  // set up from `Options`.
  // `Log`, when given, is the run's log (it outlives the form).
  explicit TForm1(px::TComponent* Owner, const TOptions& Options = TOptions(), TRunLog* Log = nullptr);
  ~TForm1() override;

  px::TLabel* Label1 = nullptr;
  px::TStatusBar* StatusBar1 = nullptr;
  px::TButton* btnClose = nullptr;
  px::TProgressBar* ProgressBar1 = nullptr;
  kxftp::TKXFTP* KXFTP1 = nullptr;
  px::TTimer* waitTimer = nullptr;

  // Handlers bound by the description.
  void FormCreate(px::TObject* Sender);
  void FormActivate(px::TObject* Sender);
  void btnCloseClick(px::TObject* Sender);
  void waitTimerTimer(px::TObject* Sender);
  void KXFTP1Disconnect(px::TObject* Sender);
  void KXFTP1Connect(px::TObject* Sender);
  void KXFTP1InvalidHost(bool& Handled);
  void KXFTP1HostResolved(px::TObject* Sender);
  void KXFTP1ConnectionFailed(px::TObject* Sender);
  void KXFTP1PacketRecvd(px::TObject* Sender);
  void KXFTP1Error(px::TObject* Sender, std::uint16_t Errno, const std::string& Errmsg);
  void KXFTP1TransactionStart(px::TObject* Sender);
  void KXFTP1TransactionStop(px::TObject* Sender);
  void KXFTP1Failure(bool& Handled, kxftp::TCmdType Trans_Type);
  void KXFTP1Success(kxftp::TCmdType Trans_Type);
  void KXFTP1UnSupportedFunction(kxftp::TCmdType Trans_Type);

  // Fetches the mirror list and sets KXFTP1's host and the remote name of
  // the installer.
  void ChooseServer(std::string& InstallerName);
  // The failure message, the removal of the installer and the end.
  void DownloadFailed();
  void DeleteInstaller();

  // How the run ended (Cancelled while it has not).
  TRunOutcome RunOutcome() const { return FRun.Outcome(); }
  // The session ends: what the run waits for on the network stops now.
  void StopTransfer() { FRun.StopTransfer(); }
  // Ends the process at once with the run's outcome (Cancel): set by the
  // program, which owns the form and the log. It does not return.
  std::function<void(const TRunOutcome& Outcome)> OnEndAtOnce;

 protected:
  void WndProc(px::TMessage& Message) override;

 private:
  void WMStartDownload(px::TMessage& Message);

  // What the run shows through the window.
  void Stage(TRunStage Stage) override;
  void ResetProgress() override;
  void Progress(const TRunProgress& Progress) override;
  void Message(TRunMessage Message, const std::string& Reason) override;
  bool EndAsked() const override;
  void End(const TRunOutcome& Outcome) override;
  void KeepLive() override;

  const TOptions FOptions;
  TRunLog* const FLog;
  TDownloadRun FRun{*this};
  // The routes of KXFTP1's events to the run, which the handlers take.
  TRunEvents FRunEvents{FRun};

  // True while the run chooses the server.
  class TSelectingServer {
   public:
    explicit TSelectingServer(const TDownloadRun& Run) : FRun(Run) {}
    operator bool() const { return FRun.SelectingServer(); }

   private:
    const TDownloadRun& FRun;
  };

 public:
  // The run's state under the names the window has always given it.
  const std::string& FInstallerPath = FRun.InstallerPath();
  const px::PROCESS_INFORMATION& FInstallerProcess = FRun.InstallerProcess();
  const TSelectingServer FSelectingServer{FRun};

 private:
  // Set by FormCreate, cleared by the first FormActivate: the sequence is
  // started once per window. A member rather than file-level state, so
  // that the flag lives and dies with the one form whose start it guards.
  bool FStartPending = false;
};

extern TForm1* Form1;

}  // namespace ftpmain
