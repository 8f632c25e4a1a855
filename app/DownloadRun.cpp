// The run's sequence: the private folder, the choice of the server, the
// tries, the start of the installer, the wait for its end, and the failure
// road.
#include "app/DownloadRun.h"

#include <cassert>
#include <cerrno>
#include <chrono>
#include <exception>
#include <system_error>
#include <vector>

#include "app/CommandLine.h"
#include "app/InstallerAcceptance.h"
#include "app/InstallerDigest.h"
#include "app/MirrorTries.h"
#include "app/ProxyConnect.h"
#include "net/HostAddress.h"
#include "net/ProxyTunnel.h"
#include "platform/utility.h"

namespace ftpmain {

namespace {

// Room for the temporary directory's path, its terminating zero and the
// appended list name.
constexpr px::DWORD kPathBufferSize = 1024;
const std::string kListLocalName = "dlList.txt";
const std::string kListRemoteName = "dlListgen.txt";
const std::string kFallbackInstaller = "px_cab120.exe";
const std::string kInstallerLocalName = "px_cab.exe";
const std::string kLoginUser = "anonymous";
constexpr int kImageType = 2;
// Once the session has ended, how long a reply still waited for (the
// log-off's) may take, also in a window run, whose waits have no bound.
constexpr std::int32_t kStoppedReplyBoundMs = 2000;

// The private temporary folder with its trailing separator, made for this
// run or checked; empty when there is none or it leaves no room for the
// list's name in the buffer.
std::string PrivateFolder() {
  std::vector<char> buffer(kPathBufferSize);
  px::DWORD length = px::GetTempPath(kPathBufferSize, buffer.data());
  if (length == 0 || length + kListLocalName.size() + 1 > kPathBufferSize) return {};
  return std::string(buffer.data(), length);
}

// `what`, followed by the system's error when one is set.
std::string WithSystemError(const std::string& what) {
  const int error = errno;
  return error == 0 ? what : what + ": " + px::ErrorText(error);
}

// The text of the exception being handled.
std::string CurrentFailure() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown failure";
  }
}

// The time of day in UTC, in milliseconds: changes from run to run.
std::uint32_t MillisecondsOfDay() {
  using namespace std::chrono;
  auto sinceEpoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return static_cast<std::uint32_t>(sinceEpoch % (24LL * 60 * 60 * 1000));
}

}  // namespace

TDownloadRun::TDownloadRun(TRunView& View) : FView(View) {}

TDownloadRun::~TDownloadRun() = default;

void TDownloadRun::Enter(TRunPhase Phase) {
  // Every phase but Idle is entered from Idle and left for Idle.
  assert((FPhase == TRunPhase::Idle) != (Phase == TRunPhase::Idle));
  FPhase = Phase;
}

void TDownloadRun::Start(kxftp::TKXFTP& Ftp, const TRunSetup& Setup) {
  FFtp = &Ftp;
  FSetup = Setup;
  if (FSetup.Log && FSetup.Log->IsOpen()) {
    // The FTP dialogue, as the component reports it, goes to the log.
    if (FFtp->ReportLevel < lhold::TLinkhold::LevelDialogue) FFtp->ReportLevel = lhold::TLinkhold::LevelDialogue;
    TRunLog* log = FSetup.Log;
    FFtp->OnStatus = [log](px::TObject*, const std::string& text) { log->Dialogue(text); };
  }
  Log(std::string(!Unattended()                   ? "a run with a window"
                  : FSetup.SomeoneMayBeInFront ? "a run without a window, not unattended"
                                               : "an unattended run") +
      ", primary host " + lhold::HostForDisplay(FSetup.Settings.PrimaryHost) + ", fallback host " +
      lhold::HostForDisplay(FSetup.Settings.FallbackHost) + ", port " +
      std::to_string(FSetup.Settings.FtpPort));
  // Made or checked once: the list and the installer both go there.
  errno = 0;
  FFolder = PrivateFolder();
  if (FFolder.empty()) {
    // Without a private place for the files nothing is fetched.
    Fail(TRunEnd::NoPrivateFolder, WithSystemError("no private temporary directory can be used"));
    return;
  }
  std::string installerName;
  ChooseServer(installerName);
  // The session ended while the server was chosen, or the proxy failed: no
  // try starts.
  if (FStopped || FProxyFailed) return;
  TryHosts(std::move(installerName));
  // When the session ended during the tries nothing was started and
  // nothing is waited for; the log-off below is bounded.
  if (!FStopped || InstallerRunning()) FView.Stage(TRunStage::WaitingForInstaller);
  // QUIT while the installer runs is as harmless as every other: a server
  // that dropped the idle session changes nothing.
  LeaveHostQuietly(false);
}

void TDownloadRun::TryHosts(std::string InstallerName) {
  ResetProgress();
  FView.Stage(TRunStage::FetchingInstaller);
  FInstallerPath = FFolder + kInstallerLocalName;
  std::string failure;
  Log("trying " + lhold::HostForDisplay(FFtp->Host) + " for " + InstallerName);
  while (!TryHost(InstallerName, failure)) {
    // The end was asked for (the close box, the session's end) after the
    // try failed: no further try, this failure is the last.
    if (Ending() || FStopped) {
      HostFailed(failure);
      return;
    }
    NextTry(InstallerName, failure);
  }
}

bool TDownloadRun::TryHost(const std::string& InstallerName, std::string& Failure) {
  Enter(FFurtherTries.empty() ? TRunPhase::Trying : TRunPhase::TryingQuietly);
  FTryFailure.clear();
  FSocketRenewed = false;
  bool failed = false;
  // On the last try a failure goes on with the next step: that is
  // harmless, as Fail has removed the installer file and asked for the
  // end, so the later steps fail at once (no connection, no file to
  // start), their failure messages close without waiting, and the program
  // ends as soon as the sequence returns to the message loop.
  auto fail = [&](const std::string& reason) {
    if (QuietFailure(reason)) {
      failed = true;
    } else {
      HostFailed(reason);
    }
  };
  try {
    ConnectHost();
  } catch (const lhold::EProxyFailed& error) {
    ProxyFailed(error.what());
  } catch (...) {
    fail(CurrentFailure());
  }
  // Once the session has ended, no download and no installer starts.
  if (!failed && !FStopped && !FProxyFailed) {
    FInstallerDigest = std::make_unique<TFollowingDigest>(FInstallerPath);
    try {
      FFtp->Mode(kImageType);
      if (!FetchFromMirrors(InstallerName)) FFtp->Download(InstallerName, FInstallerPath);
    } catch (const lhold::EProxyFailed& error) {
      ProxyFailed(error.what());
    } catch (...) {
      fail(CurrentFailure());
    }
  }
  // The proxy's failure has ended the run: no further try.
  if (FProxyFailed) {
    FInstallerDigest.reset();
    Failure.clear();
    Enter(TRunPhase::Idle);
    return true;
  }
  if (!failed && !FStopped && !StartFetched()) failed = true;
  Failure = FTryFailure;
  Enter(TRunPhase::Idle);
  return !failed;
}

bool TDownloadRun::StartFetched() {
  FFtp->Abort();
  std::string notStarted;
  TRunEnd end = TRunEnd::NotStarted;
  const bool started = StartInstaller(notStarted, end);
  FInstallerDigest.reset();
  if (started) return true;
  // Only a refused file is the host's fault; a file that cannot be run
  // here would not run from another host either.
  if (end == TRunEnd::FileRefused && QuietFailure(notStarted)) return false;
  Fail(end, end == TRunEnd::FileRefused ? AtHost(notStarted) : notStarted);
  return true;
}

void TDownloadRun::NextTry(std::string& InstallerName, const std::string& Failure) {
  // Without a window the reason goes out as one line, naming the host; a
  // window shows nothing of a failed try. The log has it either way.
  Log("the try failed: " + AtHost(Failure));
  if (Unattended()) Say(TRunMessage::TryFailed, AtHost(Failure));
  // The next try connects the same component again.
  LeaveHostQuietly(true);
  FInstallerDigest.reset();
  DeleteInstaller();
  ResetProgress();
  FView.Stage(TRunStage::TryingAnotherServer);
  FFtp->Host = std::move(FFurtherTries.front().Host);
  InstallerName = std::move(FFurtherTries.front().InstallerName);
  FFurtherTries.erase(FFurtherTries.begin());
  Log("trying " + lhold::HostForDisplay(FFtp->Host) + " for " + InstallerName);
}

bool TDownloadRun::QuietFailure(const std::string& Reason) {
  // Once the end has been asked for (the close box), no further try
  // follows: this one takes the failure road.
  const bool quiet = FPhase == TRunPhase::TryingQuietly || FPhase == TRunPhase::LeavingHost;
  if (!quiet || Ending()) return false;
  if (FTryFailure.empty()) FTryFailure = Reason;
  return true;
}

void TDownloadRun::LeaveHostQuietly(bool RenewUnconnected) {
  // While the server is chosen every failure is silent already.
  const bool choosing = FPhase == TRunPhase::ChoosingServer;
  if (!choosing) Enter(TRunPhase::LeavingHost);
  // A connection that was never made still leaves its socket, which some
  // systems do not connect again: it goes, and the component opens a
  // fresh one, unless it has done so itself.
  try {
    if (RenewUnconnected && !FFtp->FConnected && !FSocketRenewed) {
      FFtp->TLinkhold::Disconnect();
    } else {
      FFtp->Disconnect();
    }
  } catch (...) {
  }
  if (!choosing) Enter(TRunPhase::Idle);
}

std::string TDownloadRun::AtHost(const std::string& Reason) const {
  // The tries have begun once the installer has its path.
  return !FInstallerPath.empty() && FFtp && !FFtp->Host.empty() ? lhold::HostForDisplay(FFtp->Host) + ": " + Reason : Reason;
}

void TDownloadRun::ChooseServer(std::string& InstallerName) {
  Enter(TRunPhase::ChoosingServer);
  FFtp->UserID = kLoginUser;
  FFtp->Password = FSetup.Settings.AnonymousEmail;
  FFtp->Host = FSetup.Settings.PrimaryHost;
  FFtp->Port = FSetup.Settings.FtpPort;
  // Progress with a total also from servers whose reply to RETR names no
  // size.
  FFtp->AskSize = true;
  // A broken download goes on where it broke, on the same server.
  FFtp->ResumeBroken = true;
  // With a window the user's Cancel ends any wait; without one, silence
  // does.
  FFtp->TimeOut = Unattended() ? FSetup.UnattendedTimeOutMs : 0;
  const std::vector<std::string> lines = FetchMirrorList();
  if (FProxyFailed) {
    // The run has ended with the proxy's reason.
  } else if (lines.empty()) {
    UseFallback(InstallerName);
  } else {
    DrawMirror(lines, InstallerName);
  }
  Enter(TRunPhase::Idle);
}

std::vector<std::string> TDownloadRun::FetchMirrorList() {
  const std::string primary = FFtp->Host;
  Log("fetching the mirror list from " + lhold::HostForDisplay(primary));
  try {
    ConnectHost();
  } catch (const lhold::EProxyFailed& error) {
    ProxyFailed(error.what());
    return {};
  } catch (...) {
    // The primary is down: the fallback follows, and whoever reads the
    // run learns of it as of a failed try.
    const std::string reason = lhold::HostForDisplay(primary) + ": " + CurrentFailure();
    Log("no mirror list: " + reason);
    if (Unattended()) Say(TRunMessage::TryFailed, reason);
    return {};
  }
  ResetProgress();
  const std::string listPath = FFolder + kListLocalName;
  bool listArrived = true;
  try {
    FFtp->Mode(kImageType);
    FFtp->Download(kListRemoteName, listPath);
  } catch (const lhold::EProxyFailed& error) {
    // The proxy refuses the data connection (a port it does not allow).
    LeaveHostQuietly(false);
    DeleteDownloaded(listPath);
    ProxyFailed(error.what());
    return {};
  } catch (...) {
    listArrived = false;
  }
  // The reply to QUIT carries nothing the choice needs: a refused QUIT, a
  // socket error or a time-out of the log-off leaves the choice going on.
  LeaveHostQuietly(false);
  px::TStringList entries;
  if (listArrived && px::FileExists(listPath)) entries.LoadFromFile(listPath);
  // What arrived of the list, whole or not, never stays behind.
  DeleteDownloaded(listPath);
  std::vector<std::string> lines;
  for (int i = 0; i < entries.Count(); ++i) lines.push_back(entries[i]);
  if (lines.empty()) Log("no mirror list: the fallback host is the one try");
  return lines;
}

void TDownloadRun::DrawMirror(const std::vector<std::string>& Lines, std::string& InstallerName) {
  px::RandSeed(MillisecondsOfDay());
  const int chosen = px::Random(static_cast<int>(Lines.size()));
  const TMirrorEntry fallback{FSetup.Settings.FallbackHost, kFallbackInstaller};
  FFurtherTries = MirrorTries(Lines, static_cast<std::size_t>(chosen), fallback, [](std::size_t range) {
    return static_cast<std::size_t>(px::Random(static_cast<int>(range)));
  });
  FFtp->Host = std::move(FFurtherTries.front().Host);
  InstallerName = std::move(FFurtherTries.front().InstallerName);
  FFurtherTries.erase(FFurtherTries.begin());
}

void TDownloadRun::ConnectHost() {
  const TProxyChoice choice = ChooseProxy(FSetup.Proxies, FFtp->Host, static_cast<std::uint16_t>(FFtp->Port));
  if (!choice.Error.empty()) throw lhold::EProxyFailed(choice.Error);
  UseProxy(*FFtp, choice.Proxy);
  FViaProxy = choice.Proxy.Kind != TProxyKind::None;
  if (FViaProxy) {
    Log("connecting to " + lhold::HostForDisplay(FFtp->Host) + " through the proxy " + choice.Proxy.Name() + " (from " + choice.Source + ")");
  } else {
    Log("connecting to " + lhold::HostForDisplay(FFtp->Host) + " directly" + (choice.Source.empty() ? "" : " (" + choice.Source + ")"));
  }
  FFtp->Passive = true;
  try {
    FFtp->Connect();
  } catch (const lhold::ESockError& error) {
    // The proxy's own name that no lookup answers: its failure, as one
    // that cannot be connected is.
    const std::string what = error.what();
    if (FViaProxy && (what == "Null Remote Address" || what == "Host Lookup Timed Out"))
      throw lhold::EProxyFailed("the proxy " + choice.Proxy.Name() + " cannot be reached (its name is not resolved)");
    throw;
  }
}

void TDownloadRun::ProxyFailed(const std::string& Reason) {
  FProxyFailed = true;
  FFurtherTries.clear();
  Fail(TRunEnd::EveryHostFailed, Reason);
}

// The fallback is then the one try.
void TDownloadRun::UseFallback(std::string& InstallerName) {
  FFtp->Host = FSetup.Settings.FallbackHost;
  InstallerName = kFallbackInstaller;
  FFurtherTries.clear();
}

void TDownloadRun::ResetProgress() {
  FReceived = 0;
  FLastBytesRecvd = 0;
  FView.ResetProgress();
}

bool TDownloadRun::StartInstaller(std::string& Reason, TRunEnd& End) {
  // The view stays live while a large file is hashed.
  auto keepLive = [this] { FView.KeepLive(); };
  // The file is opened once; the bytes checked are the bytes started, from
  // the same open file, whatever happens to its name meanwhile.
  errno = 0;
  const px::FileHandle file = px::OpenFileToRun(FInstallerPath);
  if (file == px::kNoFile) {
    Reason = WithSystemError("cannot open " + FInstallerPath);
    End = TRunEnd::NotStarted;
    return false;
  }
  bool started = false;
  // Downloaded code runs only when it is accepted.
  const TVerdict verdict = AcceptInstaller(file, FInstallerPath, FInstallerDigest.get(), keepLive, FSetup.Settings);
  Log("SHA-256 " + (verdict.Digest.empty() ? std::string("unknown") : verdict.Digest) + ": " +
      (verdict.Accepted ? "accepted" : "refused"));
  if (!verdict.Signer.empty()) Log("signed by " + verdict.Signer);
  const px::TStartDetails start = InstallerStart();
  if (!verdict.Accepted) {
    End = TRunEnd::FileRefused;
    Reason = verdict.Reason;
  } else if (errno = 0; !px::MakeOwnerExecutable(file)) {
    End = TRunEnd::NotStarted;
    Reason = WithSystemError("cannot make " + FInstallerPath + " executable");
  } else if (LogCommandLine(start), errno = 0;
             !px::CreateProcessFromFile(file, FInstallerPath, px::NORMAL_PRIORITY_CLASS, start, FInstallerProcess)) {
    // A declined consent prompt (Windows) is the user's answer, not a fault.
    const bool declined = errno == ECANCELED;
    End = declined ? TRunEnd::ConsentDeclined : TRunEnd::NotStarted;
    Reason = declined ? "the installer needs administrator rights, which were refused"
                      : WithSystemError("cannot start " + FInstallerPath);
  } else {
    started = true;
  }
  px::CloseFile(file);
  return started;
}

bool TDownloadRun::InstallerCheck() {
  // Whether the process has ended, not its exit code: an installer may end
  // with 259, the number of STILL_ACTIVE. The processes it started and
  // left running (a setup that hands over to its real installer) still
  // use the file, so they are waited for too. A process that cannot be
  // asked counts as ended.
  if (!px::ProcessEnded(FInstallerProcess.hProcess)) return false;
  if (InstallerRunning() && FOutcome.End == TRunEnd::Running) {
    px::DWORD code = 0;
    px::GetExitCodeProcess(FInstallerProcess.hProcess, code);
    FOutcome = {TRunEnd::Installed, code, {}};
    Log("the installer ended with exit code " + std::to_string(code));
    // A code that could be taken for one of ftpPX's own, or that is not
    // passed on, is told apart by a reason line.
    if (code == kStillActiveCode) {
      FOutcome.Reason = "the installer ended with 259, the number of STILL_ACTIVE, reported as " +
                        std::to_string(ExitCode(FOutcome));
    } else if (code != 0) {
      FOutcome.Reason = "the installer ended with exit code " + std::to_string(code);
    }
    if (!FOutcome.Reason.empty()) Say(TRunMessage::InstallerEnded, FOutcome.Reason);
  }
  px::CloseProcess(FInstallerProcess.hProcess);
  FInstallerProcess = {};
  DeleteInstaller();
  FView.End(Outcome());
  return true;
}

void TDownloadRun::HostFailed(const std::string& Reason) { Fail(TRunEnd::EveryHostFailed, AtHost(Reason)); }

void TDownloadRun::Fail(TRunEnd End, const std::string& Reason) {
  // The first failure ends the run. The steps that still follow it fail
  // for its sake (no connection, no file to start): that is no news, and
  // the log keeps to what happened.
  if (FOutcome.End == TRunEnd::Running) {
    FOutcome = {Ending() ? TRunEnd::Cancelled : End, 0, Reason};
    Log("failed: " + (Reason.empty() ? std::string("no reason given") : Reason));
  }
  Say(TRunMessage::DownloadFailed, Reason);
  // The digest's own handle goes first: while any handle is open, some
  // systems keep a deleted file's name and would let the start find it.
  FInstallerDigest.reset();
  DeleteInstaller();
  FView.End(FOutcome);
}

void TDownloadRun::Cancel() {
  if (FOutcome.End == TRunEnd::Running) FOutcome.End = TRunEnd::Cancelled;
}

void TDownloadRun::StopTransfer() {
  FStopped = true;
  if (!FFtp) return;
  if (FFtp->TimeOut == 0 || FFtp->TimeOut > kStoppedReplyBoundMs) FFtp->TimeOut = kStoppedReplyBoundMs;
  FFtp->Abort();
  FFtp->Cancel();
}

TRunOutcome TDownloadRun::Outcome() const {
  if (FOutcome.End != TRunEnd::Running) return FOutcome;
  // Left before its end: the close box, after which nothing is waited for.
  return {TRunEnd::Cancelled, 0, {}};
}

void TDownloadRun::DeleteInstaller() {
  if (FInstallerPath.empty()) return;
  DeleteDownloaded(FInstallerPath);
}

void TDownloadRun::DeleteDownloaded(const std::string& Path) {
  if (!px::FileExists(Path)) return;
  errno = 0;
  if (px::DeleteFile(Path)) {
    Log("deleted " + Path);
    return;
  }
  Log(WithSystemError("cannot delete " + Path));
  if (!Unattended()) return;
  // A file that stays behind is told to whoever reads an unattended run's
  // output, even once the end has been asked for.
  Say(TRunMessage::NotDeleted, WithSystemError("cannot delete " + Path));
}

bool TDownloadRun::Ending() const { return FView.EndAsked(); }

void TDownloadRun::Log(const std::string& Text) const {
  if (FSetup.Log) FSetup.Log->Line(Text);
}

void TDownloadRun::LogCommandLine(const px::TStartDetails& Start) const {
  // As the installer gets it: the command line's text on Windows, the
  // argument vector (written as Windows would quote it) on POSIX.
  std::string line;
  if (kThisPlatform == kOnWindows) {
    line = "\"" + FInstallerPath + "\"" + (Start.ArgumentsText.empty() ? "" : " " + Start.ArgumentsText);
  } else {
    std::vector<std::string> words{FInstallerPath};
    words.insert(words.end(), Start.Arguments.begin(), Start.Arguments.end());
    line = JoinArguments(words);
  }
  Log("starting " + line + " in " + Start.Directory);
}

px::TStartDetails TDownloadRun::InstallerStart() const {
  px::TStartDetails start;
  start.Directory = FFolder;
  // Only a run that nobody watches gives the installer its silent switch.
  const char* setting = FSetup.Settings.InstallerQuietArguments;
  const std::string quiet = Unattended() && !FSetup.SomeoneMayBeInFront && setting ? std::string(setting) : std::string();
  start.Arguments = SplitArguments(quiet);
  start.Arguments.insert(start.Arguments.end(), FSetup.InstallerArguments.begin(), FSetup.InstallerArguments.end());
  start.ArgumentsText = quiet;
  if (!FSetup.InstallerArgumentsText.empty())
    start.ArgumentsText += (start.ArgumentsText.empty() ? "" : " ") + FSetup.InstallerArgumentsText;
  return start;
}

void TDownloadRun::Say(TRunMessage Message, const std::string& Reason) {
  if (Message != TRunMessage::NotDeleted && Ending()) return;
  FView.Message(Message, Reason);
}

void TDownloadRun::SocketClosed() { FSocketRenewed = true; }

void TDownloadRun::HostNotResolved() {
  // Through a proxy the exception that follows names it, when it is the
  // proxy's.
  if (FViaProxy) return;
  // A name whose addresses are of a family this system cannot reach.
  const std::string host = lhold::HostForDisplay(FFtp->Host);
  const std::string reason = FFtp->LookupErrorNo() == px::WSAEAFNOSUPPORT
                                 ? "the host \"" + host + "\" cannot be reached: its address family is not supported"
                                 : "the host \"" + host + "\" cannot be resolved";
  if (SelectingServer() || QuietFailure(reason)) return;
  Say(TRunMessage::HostNotResolved);
  HostFailed(reason);
}

void TDownloadRun::ConnectionFailed() {
  // The reason is the exception that follows (a refused login names its reply).
  if (SelectingServer() || QuietFailure(std::string())) return;
  Say(TRunMessage::ConnectionFailed);
}

void TDownloadRun::SocketError(const std::string& Errmsg) {
  if (FViaProxy || SelectingServer() || QuietFailure(Errmsg)) return;
  HostFailed(Errmsg);
}

// Not silenced while the server is chosen; silent in a try that another
// follows.
void TDownloadRun::Unsupported(kxftp::TCmdType Trans_Type) {
  if (QuietFailure(FFtp->ReplyText)) return;
  if (Trans_Type == kxftp::TCmdType::Other) Say(TRunMessage::Unsupported);
  HostFailed(FFtp->ReplyText);
}

void TDownloadRun::BlockReceived(px::TObject* Sender) {
  // The component counts in 32 bits, which wrap past 2 GiB; the transfer's
  // own count is kept here in 64.
  const auto bytesRecvd = static_cast<std::uint32_t>(FFtp->BytesRecvd());
  FReceived += bytesRecvd - FLastBytesRecvd;
  FLastBytesRecvd = bytesRecvd;
  // A mirror list is a few kilobytes: a larger one fails its download,
  // which takes the fallback, before it costs disk or memory.
  if (SelectingServer() && FReceived > kMirrorListLimit) {
    FFtp->Abort();
    return;
  }
  FView.Progress({FReceived, FFtp->BytesRecvd(), FFtp->BytesTotal});
  if (FInstallerDigest) FInstallerDigest->Written(FReceived);
  // The data connection's countdown runs from the start of the capture; it
  // restarts only from a stopped timer. Stopping it here every quarter of
  // the time-out (the capture starts it again after this handler) makes
  // the time-out a bound of silence, so a download that keeps moving is
  // never cut.
  auto* data = dynamic_cast<lhold::TLinkhold*>(Sender);
  const auto now = std::chrono::steady_clock::now();
  if (data && data->TimeOut > 0 && now - FTimeOutRestarted >= std::chrono::milliseconds(data->TimeOut / 4)) {
    FTimeOutRestarted = now;
    data->TimerOff();
  }
}

}  // namespace ftpmain
