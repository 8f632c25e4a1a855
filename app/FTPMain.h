// Unit FTPMain: the download window TForm1 and the sequence that fetches
// the Paginex installer, starts it, waits for its end and removes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/MirrorEntry.h"
#include "net/KXFtp.h"
#include "framework/forms.h"
#include "platform/system.h"

namespace ftpmain {

class TFollowingDigest;

// The largest mirror list taken: a list is a line of a host and a file name
// per mirror, some tens of bytes, so 64 KiB holds over a thousand mirrors;
// anything larger is not a list of mirrors.
constexpr std::uint64_t kMirrorListLimit = 64 * 1024;

// Posted by the window to itself at its first activation; starts the
// sequence from the message loop.
constexpr px::UINT WM_STARTDOWNLOAD = px::WM_USER + 500;  // 0x05F4
// Posted by the loop to the window when the installer's process has ended.
constexpr px::UINT WM_INSTALLERENDED = px::WM_USER + 501;

class TForm1 final : public px::TForm {
 public:
  // Creates the window from its description; runs FormCreate.
  explicit TForm1(px::TComponent* Owner);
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
  // The same; an unattended run first writes `Reason` (an exception's text
  // or the system's error) as one line.
  void DownloadFailed(const std::string& Reason);
  void DeleteInstaller();
  // Deletes a downloaded file if it exists; one that cannot be deleted is
  // reported in an unattended run.
  void DeleteDownloaded(const std::string& Path);

 protected:
  void WndProc(px::TMessage& Message) override;

 private:
  void WMStartDownload(px::TMessage& Message);
  // One try at KXFTP1's host: connect, fetch, check and start the
  // installer. False when it failed and another try follows, with the
  // reason in `Failure`; the last try takes the failure road instead.
  bool TryHost(const std::string& InstallerName, std::string& Failure);
  // Ends a failed try (log-off, partial file, progress) and takes the next
  // host and name.
  void NextTry(std::string& InstallerName, const std::string& Failure);
  // A failure of the current try: quietly noted while another try follows
  // (true), else for the failure road (false). The first reason counts.
  bool QuietFailure(const std::string& Reason);
  // The reason of a try's failure with the host it concerns.
  std::string AtHost(const std::string& Reason) const;
  // Checks the downloaded installer's digest, makes it runnable and starts
  // it; false when it is not started, with the reason in `Reason`.
  bool StartInstaller(std::string& Reason);
  void ResetProgress();
  void UseFallback(std::string& InstallerName);
  // No one can press Cancel or read a message box: the run has no window
  // (no display, or the unattended switch).
  bool Unattended() const;

  std::string FInstallerPath;
  // Hashes the installer while it arrives.
  std::unique_ptr<TFollowingDigest> FInstallerDigest;
  px::PROCESS_INFORMATION FInstallerProcess{};
  bool FSelectingServer = false;
  // The hosts and names still to try after the current one, next first.
  std::vector<TMirrorEntry> FFurtherTries;
  // Set once the tries at the installer's hosts have begun: a failure's
  // reason then names the host.
  bool FTrying = false;
  // Set during a try that another follows: the window's reactions to a
  // failure stay silent, and the first reason waits in FTryFailure.
  bool FQuietFailures = false;
  std::string FTryFailure;
  // The installer's digest was not one of the accepted ones.
  bool FWrongInstaller = false;
  // KXFTP1 has closed its socket (and opened a fresh one) in this try.
  bool FSocketRenewed = false;
  // Set by FormCreate, cleared by the first FormActivate: the sequence is
  // started once per window. A member rather than file-level state, so
  // that the flag lives and dies with the one form whose start it guards.
  bool FStartPending = false;
  // Bytes of the current transfer (the component's count wraps at 32 bits)
  // and the component's count at the last block.
  std::uint64_t FReceived = 0;
  std::uint32_t FLastBytesRecvd = 0;
  // When the data connection's time-out was last restarted.
  std::chrono::steady_clock::time_point FTimeOutRestarted{};
};

extern TForm1* Form1;

}  // namespace ftpmain
