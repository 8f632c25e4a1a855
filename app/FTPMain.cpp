// The download sequence of TForm1: start, choice of the server, download,
// start of the installer, the wait for its end, and the failure road.
#include "app/FTPMain.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <system_error>
#include <vector>

#include "app/InstallerDigest.h"
#include "app/MirrorEntry.h"
#include "app/MirrorTries.h"
#include "app/Settings.h"
#include "framework/forms_view.h"
#include "platform/application.h"
#include "platform/utility.h"
#include "platform/window.h"

namespace ftpmain {

TForm1* Form1 = nullptr;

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
// Without anyone to press Cancel, every wait of KXFTP1 ends after this
// much silence.
constexpr std::int32_t kUnattendedTimeOutMs = 60000;

// The temporary directory with its trailing separator; empty when there is
// none or it leaves no room for the list's name in the buffer.
std::string TemporaryDirectory() {
  std::vector<char> buffer(kPathBufferSize);
  px::DWORD length = px::GetTempPath(kPathBufferSize, buffer.data());
  if (length == 0 || length + kListLocalName.size() + 1 > kPathBufferSize) return {};
  return std::string(buffer.data(), length);
}

// The silence bound of a run without anyone to press Cancel. The variable
// FTPPX_TIMEOUT_MS (milliseconds, above 0) replaces it; the tests shorten
// it so.
std::int32_t UnattendedTimeOut() {
  const char* value = std::getenv("FTPPX_TIMEOUT_MS");
  if (!value || !*value) return kUnattendedTimeOutMs;
  char* end = nullptr;
  const long long ms = std::strtoll(value, &end, 10);
  if (*end != '\0' || ms <= 0 || ms > std::numeric_limits<std::int32_t>::max()) return kUnattendedTimeOutMs;
  return static_cast<std::int32_t>(ms);
}

// A text as one line: control characters (the CR LF of a reply) become
// spaces, and trailing blanks go.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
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

void TForm1::FormCreate(px::TObject*) {
  FStartPending = true;
  FSelectingServer = false;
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
  errno = 0;
  std::string tempPath = TemporaryDirectory();
  if (tempPath.empty()) {
    // Without a private place for the files nothing is fetched.
    DownloadFailed(WithSystemError("no private temporary directory can be used"));
    return;
  }
  std::string installerName;
  ChooseServer(installerName);
  ResetProgress();
  StatusBar1->Show();
  FInstallerPath = tempPath + kInstallerLocalName;
  std::string failure;
  FTrying = true;
  while (!TryHost(installerName, failure)) {
    // The end was asked for (the close box) after the try failed: no
    // further try, this failure is the last.
    if (px::Application().Terminated()) {
      DownloadFailed(AtHost(failure));
      break;
    }
    NextTry(installerName, failure);
  }
  Hide();
  px::Application().Minimize();
  waitTimer->SetEnabled(true);
  // QUIT while the installer runs is as harmless as every other: a server
  // that dropped the idle session changes nothing.
  FQuietFailures = true;
  try {
    KXFTP1->Disconnect();
  } catch (...) {
  }
  FQuietFailures = false;
}

bool TForm1::TryHost(const std::string& InstallerName, std::string& Failure) {
  FQuietFailures = !FFurtherTries.empty();
  FTryFailure.clear();
  FWrongInstaller = false;
  FSocketRenewed = false;
  bool failed = false;
  // On the last try a failure goes on with the next step: that is
  // harmless, as DownloadFailed has removed the installer file and asked
  // for the end, so the later steps fail at once (no connection, no file
  // to start), their failure messages close without waiting, and the
  // program ends as soon as WMStartDownload returns to the message loop.
  auto fail = [&](const std::string& reason) {
    if (QuietFailure(reason)) {
      failed = true;
    } else {
      DownloadFailed(AtHost(reason));
    }
  };
  try {
    KXFTP1->Passive = true;
    KXFTP1->Connect();
  } catch (...) {
    fail(CurrentFailure());
  }
  if (!failed) {
    FInstallerDigest = std::make_unique<TFollowingDigest>(FInstallerPath);
    try {
      KXFTP1->Mode(kImageType);
      KXFTP1->Download(InstallerName, FInstallerPath);
    } catch (...) {
      fail(CurrentFailure());
    }
  }
  if (!failed) {
    KXFTP1->Abort();
    std::string notStarted;
    const bool started = StartInstaller(notStarted);
    FInstallerDigest.reset();
    // Only a wrong file is the host's fault; a file that cannot be run here
    // would not run from another host either.
    if (!started) {
      if (FWrongInstaller && QuietFailure(notStarted)) {
        failed = true;
      } else {
        DownloadFailed(FWrongInstaller ? AtHost(notStarted) : notStarted);
      }
    }
  }
  Failure = FTryFailure;
  FQuietFailures = false;
  return !failed;
}

void TForm1::NextTry(std::string& InstallerName, const std::string& Failure) {
  // Without a window the reason goes out as one line, naming the host; a
  // window shows nothing of a failed try.
  if (Unattended()) px::Application().MessageBox(px::Application().Title + ": " + OneLine(AtHost(Failure)));
  // QUIT is this host's last word; its failure changes nothing. A
  // connection that was never made still leaves its socket, which some
  // systems do not connect again: it goes, and a fresh one takes its place.
  FQuietFailures = true;
  try {
    if (KXFTP1->FConnected) {
      KXFTP1->Disconnect();
    } else if (!FSocketRenewed) {
      KXFTP1->TLinkhold::Disconnect();
    }
  } catch (...) {
  }
  FQuietFailures = false;
  FInstallerDigest.reset();
  DeleteInstaller();
  ResetProgress();
  StatusBar1->SetSimpleText("Trying another server");
  KXFTP1->Host = std::move(FFurtherTries.front().Host);
  InstallerName = std::move(FFurtherTries.front().InstallerName);
  FFurtherTries.erase(FFurtherTries.begin());
}

bool TForm1::QuietFailure(const std::string& Reason) {
  // Once the end has been asked for (the close box), no further try
  // follows: this one takes the failure road.
  if (!FQuietFailures || px::Application().Terminated()) return false;
  if (FTryFailure.empty()) FTryFailure = Reason;
  return true;
}

std::string TForm1::AtHost(const std::string& Reason) const {
  return FTrying && !KXFTP1->Host.empty() ? KXFTP1->Host + ": " + Reason : Reason;
}

void TForm1::ChooseServer(std::string& InstallerName) {
  FSelectingServer = true;
  KXFTP1->UserID = kLoginUser;
  KXFTP1->Password = Settings.AnonymousEmail;
  KXFTP1->Host = Settings.PrimaryHost;
  KXFTP1->Port = Settings.FtpPort;
  // Progress with a total also from servers whose reply to RETR names no
  // size.
  KXFTP1->AskSize = true;
  // With a window the user's Cancel ends any wait; without one, silence
  // does.
  KXFTP1->TimeOut = Unattended() ? UnattendedTimeOut() : 0;
  px::TStringList entries;
  std::string listPath;
  try {
    std::string tempPath = TemporaryDirectory();
    if (tempPath.empty()) throw px::Exception("No temporary directory");
    listPath = tempPath + kListLocalName;
    KXFTP1->Passive = true;
    KXFTP1->Connect();
  } catch (...) {
    UseFallback(InstallerName);
    FSelectingServer = false;
    return;
  }
  ResetProgress();
  bool listArrived = true;
  try {
    KXFTP1->Mode(kImageType);
    KXFTP1->Download(kListRemoteName, listPath);
  } catch (...) {
    listArrived = false;
  }
  // The reply to QUIT carries nothing the choice needs: a refused QUIT, a
  // socket error or a time-out of the log-off leaves the choice going on.
  // FSelectingServer stays set meanwhile, so the window stays silent.
  try {
    KXFTP1->Disconnect();
  } catch (...) {
  }
  if (listArrived && px::FileExists(listPath)) entries.LoadFromFile(listPath);
  // What arrived of the list, whole or not, never stays behind.
  DeleteDownloaded(listPath);
  if (!listArrived || entries.Count() == 0) {
    UseFallback(InstallerName);
  } else {
    px::RandSeed(MillisecondsOfDay());
    const int chosen = px::Random(entries.Count());
    std::vector<std::string> lines;
    for (int i = 0; i < entries.Count(); ++i) lines.push_back(entries[i]);
    FFurtherTries = MirrorTries(lines, static_cast<std::size_t>(chosen), {Settings.FallbackHost, kFallbackInstaller},
                                [](std::size_t range) { return static_cast<std::size_t>(px::Random(static_cast<int>(range))); });
    KXFTP1->Host = std::move(FFurtherTries.front().Host);
    InstallerName = std::move(FFurtherTries.front().InstallerName);
    FFurtherTries.erase(FFurtherTries.begin());
  }
  FSelectingServer = false;
}

bool TForm1::Unattended() const { return View() && !View()->UserPresent(); }

// The fallback is then the one try.
void TForm1::UseFallback(std::string& InstallerName) {
  KXFTP1->Host = Settings.FallbackHost;
  InstallerName = kFallbackInstaller;
  FFurtherTries.clear();
}

void TForm1::ResetProgress() {
  FReceived = 0;
  FLastBytesRecvd = 0;
  ProgressBar1->SetMin(0);
  ProgressBar1->SetPosition(0);
  ProgressBar1->SetMax(0);
}

bool TForm1::StartInstaller(std::string& Reason) {
  // Downloaded code runs only when it is the installer we know. The window
  // stays live while a large file is hashed.
  auto keepLive = [] { px::Application().ProcessMessages(); };
  // The file is opened once; the bytes checked are the bytes started, from
  // the same open file, whatever happens to its name meanwhile.
  errno = 0;
  const px::FileHandle file = px::OpenFileToRun(FInstallerPath);
  if (file == px::kNoFile) {
    Reason = WithSystemError("cannot open " + FInstallerPath);
    return false;
  }
  std::string digest = FInstallerDigest ? FInstallerDigest->Finish(keepLive, file) : std::string();
  if (digest.empty()) digest = FileSha256(file, keepLive);
  bool started = false;
  if (!DigestListed(digest, Settings.InstallerSha256)) {
    FWrongInstaller = true;
    Reason = digest.empty() ? "cannot read " + FInstallerPath
                            : "the SHA-256 digest of the download, " + digest + ", is not the installer's";
  } else if (errno = 0; !px::MakeOwnerExecutable(file)) {
    Reason = WithSystemError("cannot make " + FInstallerPath + " executable");
  } else if (errno = 0; !px::CreateProcessFromFile(file, FInstallerPath, px::NORMAL_PRIORITY_CLASS, FInstallerProcess)) {
    // A declined consent prompt (Windows) is the user's answer, not a fault.
    Reason = errno == ECANCELED ? "the installer needs administrator rights, which were refused"
                                : WithSystemError("cannot start " + FInstallerPath);
  } else {
    started = true;
    // The loop posts WM_INSTALLERENDED when the process ends; the timer's
    // check then runs at once instead of at the next tick.
    px::WatchProcess(FInstallerProcess.hProcess, Handle(), WM_INSTALLERENDED);
  }
  px::CloseFile(file);
  return started;
}

void TForm1::waitTimerTimer(px::TObject*) {
  // Whether the process has ended, not its exit code: an installer may end
  // with 259, the number of STILL_ACTIVE. The processes it started and
  // left running (a setup that hands over to its real installer) still
  // use the file, so they are waited for too. A process that cannot be
  // asked counts as ended.
  if (!px::ProcessEnded(FInstallerProcess.hProcess)) return;
  px::CloseProcess(FInstallerProcess.hProcess);
  FInstallerProcess = {};
  DeleteInstaller();
  px::Application().Terminate();
}

void TForm1::DownloadFailed() { DownloadFailed(std::string()); }

void TForm1::DownloadFailed(const std::string& Reason) {
  std::string text = std::string("Auto-download failed. Please install Paginex from:") + "\r\r" +
                     Settings.ManualInstallAddress;
  // Without a window the reason comes first, on a line of its own; the
  // window's message stays as it is.
  if (Unattended() && !Reason.empty()) text = px::Application().Title + ": " + OneLine(Reason) + "\n" + text;
  px::Application().MessageBox(text);
  // The digest's own handle goes first: while any handle is open, some
  // systems keep a deleted file's name and would let the start find it.
  FInstallerDigest.reset();
  DeleteInstaller();
  Close();
}

void TForm1::DeleteInstaller() {
  if (FInstallerPath.empty()) return;
  DeleteDownloaded(FInstallerPath);
}

void TForm1::DeleteDownloaded(const std::string& Path) {
  if (!px::FileExists(Path)) return;
  errno = 0;
  if (px::DeleteFile(Path) || !Unattended()) return;
  // A file that stays behind is told to whoever reads an unattended run's
  // output, even once the end has been asked for.
  px::ViewBackend().PresentMessage(px::Application().Title,
                                   px::Application().Title + ": " + OneLine(WithSystemError("cannot delete " + Path)));
}

void TForm1::btnCloseClick(px::TObject*) {
  // Ends the process at once: the window and its components go (the
  // sockets close without QUIT), and what was downloaded stays.
  Form1 = nullptr;
  // The form frees itself: the window and its components go before the
  // process does, which closes the FTP component's sockets (without QUIT),
  // and nothing after this line touches the form again.
  delete this;
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace ftpmain
