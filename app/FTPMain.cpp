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
  return error == 0 ? what : what + ": " + std::generic_category().message(error);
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
  TForm::WndProc(Message);
}

void TForm1::WMStartDownload(px::TMessage&) {
  std::string tempPath = TemporaryDirectory();
  if (tempPath.empty()) {
    // Without a private place for the files nothing is fetched.
    DownloadFailed("no private temporary directory can be used");
    return;
  }
  std::string installerName;
  ChooseServer(installerName);
  ResetProgress();
  StatusBar1->Show();
  FInstallerPath = tempPath + kInstallerLocalName;
  // After a failure the sequence goes on with its next step. That is
  // harmless: DownloadFailed has removed the installer file and asked for
  // the end, so the later steps fail at once (no connection, no file to
  // start), their failure messages close without waiting, and the program
  // ends as soon as this handler returns to the message loop.
  try {
    KXFTP1->Passive = true;
    KXFTP1->Connect();
  } catch (...) {
    DownloadFailed(CurrentFailure());
  }
  FInstallerDigest = std::make_unique<TFollowingDigest>(FInstallerPath);
  try {
    KXFTP1->Mode(kImageType);
    KXFTP1->Download(installerName, FInstallerPath);
  } catch (...) {
    DownloadFailed(CurrentFailure());
  }
  KXFTP1->Abort();
  std::string notStarted;
  bool started = StartInstaller(notStarted);
  FInstallerDigest.reset();
  if (!started) DownloadFailed(notStarted);
  Hide();
  px::Application().Minimize();
  waitTimer->SetEnabled(true);
  KXFTP1->Disconnect();
}

void TForm1::ChooseServer(std::string& InstallerName) {
  FSelectingServer = true;
  KXFTP1->UserID = kLoginUser;
  KXFTP1->Password = Settings.AnonymousEmail;
  KXFTP1->Host = Settings.PrimaryHost;
  KXFTP1->Port = Settings.FtpPort;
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
  if (px::FileExists(listPath)) px::DeleteFile(listPath);
  if (!listArrived || entries.Count() == 0) {
    UseFallback(InstallerName);
  } else {
    px::RandSeed(MillisecondsOfDay());
    TMirrorEntry entry = SplitMirrorEntry(entries[px::Random(entries.Count())]);
    KXFTP1->Host = std::move(entry.Host);
    InstallerName = std::move(entry.InstallerName);
  }
  FSelectingServer = false;
}

bool TForm1::Unattended() const { return View() && !View()->UserPresent(); }

void TForm1::UseFallback(std::string& InstallerName) {
  KXFTP1->Host = Settings.FallbackHost;
  InstallerName = kFallbackInstaller;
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
    Reason = digest.empty() ? "cannot read " + FInstallerPath
                            : "the SHA-256 digest of the download, " + digest + ", is not the installer's";
  } else if (errno = 0; !px::MakeOwnerExecutable(file)) {
    Reason = WithSystemError("cannot make " + FInstallerPath + " executable");
  } else if (errno = 0; !px::CreateProcessFromFile(file, FInstallerPath, px::NORMAL_PRIORITY_CLASS, FInstallerProcess)) {
    Reason = WithSystemError("cannot start " + FInstallerPath);
  } else {
    started = true;
  }
  px::CloseFile(file);
  return started;
}

void TForm1::waitTimerTimer(px::TObject*) {
  px::DWORD exitCode = 0;
  // An exit code that cannot be read counts as the installer's end.
  if (px::GetExitCodeProcess(FInstallerProcess.hProcess, exitCode) && exitCode == px::STILL_ACTIVE) return;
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
  if (px::FileExists(FInstallerPath)) px::DeleteFile(FInstallerPath);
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
