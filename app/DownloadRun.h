// One run of ftpPX without any user interface: the choice of the server,
// the tries at the hosts, the acceptance of the file, the start of the
// installer, the wait for its end and the deletion. It drives the TKXFTP
// it is handed, hears that component's events through TRunEvents
// (app/RunEvents.h), tells a TRunView what to show, and ends with an
// outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/MirrorEntry.h"
#include "app/Options.h"
#include "app/ProxyChoice.h"
#include "app/RunLog.h"
#include "app/RunOutcome.h"
#include "app/Settings.h"
#include "net/KXFtp.h"
#include "platform/system.h"

namespace ftpmain {

class TFollowingDigest;

// The largest mirror list taken: a list is a line of a host and a file name
// per mirror, some tens of bytes, so 64 KiB holds over a thousand mirrors;
// anything larger is not a list of mirrors.
constexpr std::uint64_t kMirrorListLimit = 64 * 1024;

// What the run does now, as far as anyone watching it sees.
enum class TRunStage {
  FetchingInstaller,    // the server is chosen: the status line shows
  TryingAnotherServer,  // a try failed and the next host follows
  WaitingForInstaller,  // the installer runs (or the run is over): the window goes
};

// The messages of a run; the view has their texts.
enum class TRunMessage {
  ConnectionFailed,  // a connection or login of the last try failed
  HostNotResolved,   // the last try's host cannot be resolved
  Unsupported,       // a command answered 500 to 502 (kind 14 only)
  TryFailed,         // a try failed and another follows (unattended only)
  DownloadFailed,    // the failure message, after the reason (unattended)
  NotDeleted,        // a downloaded file stayed behind (unattended only)
  InstallerEnded,    // the installer ended with a code other than 0 (unattended only: a reason line)
};

// The progress of the current transfer, after a block.
struct TRunProgress {
  std::uint64_t Received = 0;  // bytes of this transfer, counted in 64 bits
  std::int32_t BytesRecvd = 0;  // the component's own count
  std::int32_t BytesTotal = 0;  // the size announced (0: none)
};

// Whoever shows a run: the window, standard error, or a test's record.
class TRunView {
 public:
  virtual ~TRunView() = default;
  // Status: the run has reached `Stage`.
  virtual void Stage(TRunStage Stage) = 0;
  // Progress: 0 of 0 before each transfer, then after each block.
  virtual void ResetProgress() = 0;
  virtual void Progress(const TRunProgress& Progress) = 0;
  // A message; `Reason` is the failure's one line (empty when there is
  // none). Messages other than NotDeleted come only until the end has been
  // asked for.
  virtual void Message(TRunMessage Message, const std::string& Reason) = 0;
  // The question: has the user asked for the end (the close box)?
  virtual bool EndAsked() const = 0;
  // The run asks to end, with its outcome. It may ask more than once; the
  // outcome is the first one.
  virtual void End(const TRunOutcome& Outcome) = 0;
  // Runs now and then while the run waits for a helper thread (a large
  // file hashed): a window stays live meanwhile.
  virtual void KeepLive() = 0;
};

// Where the run is in its talk with the hosts. Every phase but Idle is
// entered from Idle and left for Idle (TDownloadRun::Enter); what a phase
// means for the component's failures is written beside it.
enum class TRunPhase {
  Idle,            // no host is talked to: before the choice, between tries, after the last
  ChoosingServer,  // the mirror list: failures stay silent, the fallback follows
  Trying,          // the last try: a failure takes the failure road
  TryingQuietly,   // a try that another follows: its first failure is kept quietly
  LeavingHost,     // the QUIT to a host: its failure is kept quietly and changes nothing
};

// How one run is set up: the program's settings, and from the command line,
// the program's variables and whether anyone can act on the window.
struct TRunSetup {
  TSettings Settings{};
  // No one can press Cancel or read a message box.
  bool Unattended = false;
  // Without a window, yet someone may be in front of the display (the
  // window could not be shown there): the installer gets no quiet
  // arguments. Only the switch, or nobody able to be in front, makes a
  // silent install.
  bool SomeoneMayBeInFront = false;
  // Every wait's bound of silence in an unattended run, in milliseconds.
  std::int32_t UnattendedTimeOutMs = kDefaultUnattendedTimeOutMs;
  // The installer's arguments from the command line (after "--"): words
  // and, for Windows, their text as written.
  std::vector<std::string> InstallerArguments;
  std::string InstallerArgumentsText;
  // The log of the run; null: none.
  TRunLog* Log = nullptr;
  // Where each host's proxy is looked for (app/ProxyChoice.h); empty: none
  // anywhere.
  TProxySources Proxies;
};

class TDownloadRun {
 public:
  explicit TDownloadRun(TRunView& View);
  ~TDownloadRun();
  TDownloadRun(const TDownloadRun&) = delete;
  TDownloadRun& operator=(const TDownloadRun&) = delete;

  // The whole sequence up to the start of the installer, with `Ftp`, set
  // up as `Setup` says; the wait for its end follows through
  // InstallerCheck.
  void Start(kxftp::TKXFTP& Ftp, const TRunSetup& Setup);
  // Fetches the mirror list and sets the host and the remote name of the
  // installer.
  void ChooseServer(std::string& InstallerName);
  // The failure road: the reason line (unattended), the failure message,
  // the removal of the installer and the end. The first failure sets the
  // outcome.
  void Fail(TRunEnd End, const std::string& Reason);
  // A failure of a host: its reason names it.
  void HostFailed(const std::string& Reason);
  // The installer's end, once the run waits for it: when it has ended, the
  // installer is deleted and the run ends. True once ended.
  bool InstallerCheck();
  void DeleteInstaller();
  // The user ended the run at once (Cancel).
  void Cancel();
  // The end has been asked for from outside the window (log-off,
  // shutdown): a transfer or a wait for a reply stops now rather than at
  // its time-out, and the run ends as on the close box: no further try,
  // download or installer starts, and the log-off that follows waits for
  // its reply a short while at most.
  void StopTransfer();

  bool Unattended() const { return FSetup.Unattended; }
  // A line in the run's log, when it has one.
  void Log(const std::string& Text) const;
  // How the run ended; Cancelled when it was left before its end.
  TRunOutcome Outcome() const;

  const std::string& InstallerPath() const { return FInstallerPath; }
  const px::PROCESS_INFORMATION& InstallerProcess() const { return FInstallerProcess; }
  bool SelectingServer() const { return FPhase == TRunPhase::ChoosingServer; }

 private:
  // The component's events that the run follows, routed by TRunEvents.
  friend class TRunEvents;
  void SocketClosed();
  void HostNotResolved();
  void ConnectionFailed();
  void SocketError(const std::string& Errmsg);
  void Unsupported(kxftp::TCmdType Trans_Type);
  void BlockReceived(px::TObject* Sender);

  void Enter(TRunPhase Phase);
  // The server is chosen: the mirror list's lines, empty when there is
  // none (the fallback is then the one try).
  std::vector<std::string> FetchMirrorList();
  void DrawMirror(const std::vector<std::string>& Lines, std::string& InstallerName);
  // The tries from the chosen host on, until one starts the installer or
  // the last has failed.
  void TryHosts(std::string InstallerName);
  // One try at the current host: connect, fetch, accept and start the
  // installer. False when it failed and another try follows, with the
  // reason in `Failure`; the last try takes the failure road instead.
  bool TryHost(const std::string& InstallerName, std::string& Failure);
  // Starts the installer just fetched; false when its file was refused
  // and another try follows (the failure is then kept quietly).
  bool StartFetched();
  // The installer from this host and the list's further mirrors at once
  // (DownloadRunMirrors.cpp). False when one mirror is listed: the caller
  // downloads from it as before.
  bool FetchFromMirrors(const std::string& InstallerName);
  // The one place where the run connects a host: the proxy for it is
  // chosen and set up, then the component connects and logs in. Throws
  // lhold::EProxyFailed when the proxy itself fails.
  void ConnectHost();
  // A proxy that failed as such would fail every host: the run ends with
  // its reason, no further try.
  void ProxyFailed(const std::string& Reason);
  // Ends a failed try (log-off, partial file, progress) and takes the next
  // host and name.
  void NextTry(std::string& InstallerName, const std::string& Failure);
  // A failure of the current try: quietly noted while another try follows
  // (true), else for the failure road (false). The first reason counts.
  bool QuietFailure(const std::string& Reason);
  // The end of the talk with the current host, of which nothing counts any
  // more: QUIT when connected, its failures kept quietly. With
  // `RenewUnconnected`, a socket that never connected goes too.
  void LeaveHostQuietly(bool RenewUnconnected);
  // The reason of a try's failure with the host it concerns.
  std::string AtHost(const std::string& Reason) const;
  // Accepts the downloaded installer and starts it; false when it is not
  // started, with the reason in `Reason` and the kind of end in `End`.
  bool StartInstaller(std::string& Reason, TRunEnd& End);
  // How the installer is started: the quiet arguments in an unattended
  // run, then those of the command line; the private folder as its
  // current directory.
  px::TStartDetails InstallerStart() const;
  void LogCommandLine(const px::TStartDetails& Start) const;
  void ResetProgress();
  void UseFallback(std::string& InstallerName);
  // The end has been asked for: by the user, or by the run itself.
  bool Ending() const;
  // The installer has been started and not yet seen to end.
  bool InstallerRunning() const { return FInstallerProcess.hProcess != 0; }
  void Say(TRunMessage Message, const std::string& Reason = std::string());
  // Deletes a downloaded file if it exists; one that cannot be deleted is
  // reported in an unattended run.
  void DeleteDownloaded(const std::string& Path);

  TRunView& FView;
  TRunSetup FSetup;
  kxftp::TKXFTP* FFtp = nullptr;
  // The private temporary folder, made or checked once at the start.
  std::string FFolder;
  // Set once the tries at the installer's hosts begin: a failure's reason
  // then names the host (AtHost).
  std::string FInstallerPath;
  // Hashes the installer while it arrives.
  std::unique_ptr<TFollowingDigest> FInstallerDigest;
  // The started installer, which the run waits for; empty (no process)
  // before the start and once it has ended.
  px::PROCESS_INFORMATION FInstallerProcess{};
  TRunPhase FPhase = TRunPhase::Idle;
  // The hosts and names still to try after the current one, next first.
  std::vector<TMirrorEntry> FFurtherTries;
  // The first reason of a failure kept quietly in this try.
  std::string FTryFailure;
  // The component has closed its socket (and opened a fresh one) in this
  // try: a fact of the component's socket, which LeaveHostQuietly reads.
  bool FSocketRenewed = false;
  // The first end the run reached; Running until then.
  TRunOutcome FOutcome;
  // The session's end has stopped the run (StopTransfer). It may come in
  // any phase, as the user's close box may (TRunView::EndAsked), so it is
  // no phase itself: after it no try, download or installer starts.
  bool FStopped = false;
  // The current host is reached through a proxy: the component's socket
  // events are left to the exception that follows them, which names the
  // proxy when it is the proxy's.
  bool FViaProxy = false;
  // A proxy has failed as such: the run has ended.
  bool FProxyFailed = false;
  // Bytes of the current transfer (the component's count wraps at 32 bits)
  // and the component's count at the last block.
  std::uint64_t FReceived = 0;
  std::uint32_t FLastBytesRecvd = 0;
  // When the data connection's time-out was last restarted.
  std::chrono::steady_clock::time_point FTimeOutRestarted{};
};

}  // namespace ftpmain
