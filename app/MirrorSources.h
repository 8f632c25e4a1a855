// The installer fetched from several hosts at once: up to three sources,
// each a logged-in FTP component of its own fetching the ranges the policy
// hands it into the one private file, on the thread of the run. The hosts
// join in the order given, as sources free up or the policy asks for one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Pieces.h"
#include "app/SourcePolicy.h"
#include "platform/system.h"

namespace kxftp {
class TKXFTP;
}

namespace ftpmain {

struct TSourceHost {
  std::string Host;
  std::string RemoteFile;
};

struct TSourcesSetup {
  std::int32_t Port = 21;
  std::string UserID;
  std::string Password;
  // The bound of a wait on a control connection while another host could
  // serve (no greeting, no reply); the last host waits as the run does.
  std::int32_t ControlSilenceMs = 30000;
  // The bound of every wait that follows a drop or a failed try (ABOR,
  // QUIT, the late 426).
  std::int32_t EndBoundMs = 3000;
  // The run's own bound of silence (0: none, a window's Cancel ends it).
  std::int32_t RunTimeOutMs = 0;
  TPolicyLimits Limits{};
};

// What the sources tell the run, and ask of it.
class TSourcesView {
 public:
  virtual ~TSourcesView() = default;
  // The whole file's bytes so far, of `Total`.
  virtual void Progress(std::uint64_t Done, std::uint64_t Total) = 0;
  virtual void Log(const std::string& Line) = 0;
  // The end has been asked for (the close box, the session's end).
  virtual bool Stopped() const = 0;
};

enum class TSourcesResult {
  Complete,     // every byte is in the file
  NotSuitable,  // the first host gives no size: one source, as before
  Failed,       // no host can bring the rest (Failure says why)
  Stopped,      // the end was asked for
};

class TMirrorSources {
 public:
  TMirrorSources(TSourcesView& View, TSourcesSetup Setup);
  ~TMirrorSources();
  TMirrorSources(const TMirrorSources&) = delete;
  TMirrorSources& operator=(const TMirrorSources&) = delete;

  // Fetches the file into `Path` (created anew) from `Hosts`, at most
  // Limits.MaxSources at once. `First`, when given, is logged in to the
  // first host already (in image type) and is that host's source: one
  // session per server. It stays logged in, and its events stay silent
  // meanwhile (its caller hears of one download).
  TSourcesResult Fetch(const std::vector<TSourceHost>& Hosts, const std::string& Path,
                       kxftp::TKXFTP* First = nullptr);
  const std::string& Failure() const { return FFailure; }
  // The host that wrote each byte last, for the search of bad bytes.
  std::vector<std::pair<TByteRange, std::string>> Writers() const;
  std::uint64_t Size() const { return FSize; }
  // Bytes fetched in all, duplicates and refetches included.
  std::uint64_t Fetched() const { return FFetched; }
  // Ends every wait of the sources at once (the session's end).
  void Stop();

 private:
  struct Source;
  bool Join(const TSourceHost& Entry, kxftp::TKXFTP* Borrowed = nullptr);
  void Assign(Source& source);
  void EndRange(Source& source, const std::string& Reason);
  void Leave(Source& source, const std::string& Reason);
  void SyncEnds();
  bool HostWaiting() const;

  TSourcesView& FView;
  TSourcesSetup FSetup;
  std::vector<TSourceHost> FQueue;
  std::vector<std::unique_ptr<Source>> FSources;
  std::unique_ptr<TPieces> FPieces;
  std::unique_ptr<TSourcePolicy> FPolicy;
  std::unique_ptr<px::TFileStream> FFile;
  std::uint64_t FSize = 0;
  std::uint64_t FFetched = 0;
  std::string FFailure;
  bool FStopped = false;
};

// A login refusal that means the host is busy, not broken: 421, or 530
// speaking of too many connections, users or clients.
bool HostIsBusy(const std::string& Reply);

}  // namespace ftpmain
