// The run's one door to several sources: which hosts join, what the run's
// view hears of them, and how their end reads as the try's end.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/DownloadRun.h"
#include "app/InstallerDigest.h"
#include "app/MirrorSources.h"
#include "net/HostAddress.h"

namespace ftpmain {

namespace {

// The bound of a source's wait on a control connection while another host
// could serve, and of every wait after a drop.
constexpr std::int32_t kControlSilenceMs = 30000;
constexpr std::int32_t kEndBoundMs = 3000;

// The view of the sources: one download, the whole file's bytes.
class RunSourcesView final : public TSourcesView {
 public:
  RunSourcesView(TRunView& view, TRunLog* log, std::function<bool()> stopped)
      : view_(view), log_(log), stopped_(std::move(stopped)) {}
  void Progress(std::uint64_t Done, std::uint64_t Total) override {
    // The component's own counters are 32 bits wide and wrap as they do.
    view_.Progress({Done, static_cast<std::int32_t>(static_cast<std::uint32_t>(Done)),
                    static_cast<std::int32_t>(std::min<std::uint64_t>(Total, INT32_MAX))});
  }
  void Log(const std::string& Line) override {
    if (log_) log_->Line(Line);
  }
  bool Stopped() const override { return stopped_(); }

 private:
  TRunView& view_;
  TRunLog* log_;
  std::function<bool()> stopped_;
};

}  // namespace

// The fallback is the publisher's own server, not a mirror: it is never
// one of several sources, and serves only once the mirrors have failed.
// Each server joins once (a name is one server, whatever its addresses).
bool TDownloadRun::FetchFromMirrors(const std::string& InstallerName) {
  const std::string fallback = lhold::ServerIdentity(FSetup.Settings.FallbackHost);
  if (lhold::ServerIdentity(FFtp->Host) == fallback) return false;
  std::vector<TSourceHost> hosts{{FFtp->Host, InstallerName}};
  const auto joined = [&](const std::string& host) {
    return std::any_of(hosts.begin(), hosts.end(), [&](const TSourceHost& h) {
      return lhold::ServerIdentity(h.Host) == lhold::ServerIdentity(host);
    });
  };
  for (const TMirrorEntry& entry : FFurtherTries) {
    if (!entry.Host.empty() && lhold::ServerIdentity(entry.Host) != fallback && !joined(entry.Host))
      hosts.push_back({entry.Host, entry.InstallerName});
  }
  // One mirror: one source, the dialogue as it always was.
  if (hosts.size() < 2) return false;

  RunSourcesView view(FView, FSetup.Log, [this] { return Ending() || FStopped; });
  TSourcesSetup setup;
  setup.Port = FFtp->Port;
  setup.UserID = FFtp->UserID;
  setup.Password = FFtp->Password;
  setup.ControlSilenceMs = kControlSilenceMs;
  setup.EndBoundMs = kEndBoundMs;
  setup.RunTimeOutMs = FFtp->TimeOut;
  // The sources end (and close the file) before a single download takes
  // the same file: Windows cannot replace a file that is still open.
  auto sources = std::make_unique<TMirrorSources>(view, setup);
  const TSourcesResult result = sources->Fetch(hosts, FInstallerPath, FFtp);
  if (result == TSourcesResult::NotSuitable) {
    sources.reset();
    // The first host named no size: it is the one source. It was asked
    // already, and a second answer would say the same.
    const bool askSize = FFtp->AskSize;
    FFtp->AskSize = false;
    try {
      FFtp->Download(InstallerName, FInstallerPath);
    } catch (...) {
      FFtp->AskSize = askSize;
      throw;
    }
    FFtp->AskSize = askSize;
    return true;
  }
  // The mirrors that joined are not tried again one by one; the fallback
  // stays for a failure.
  std::erase_if(FFurtherTries, [&](const TMirrorEntry& entry) { return joined(entry.Host); });
  if (result == TSourcesResult::Complete) {
    // The bytes arrived out of order: the file is hashed whole when it is
    // checked.
    FInstallerDigest.reset();
    Log("fetched " + std::to_string(sources->Size()) + " bytes from " + std::to_string(hosts.size()) +
        " hosts, " + std::to_string(sources->Fetched()) + " bytes moved");
    return true;
  }
  throw kxftp::FTPException(result == TSourcesResult::Stopped ? "the download was stopped" : sources->Failure());
}

}  // namespace ftpmain
