#include "app/MirrorSources.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "net/KXFtp.h"
#include "net/KXFtpRange.h"
#include "platform/application.h"

namespace ftpmain {

namespace {

constexpr int kImageType = 2;
constexpr int kMaxResumes = 3;
// How long the loop sleeps when nothing happens: the policy's clock needs
// no finer step than this.
constexpr int kTickMs = 100;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string FirstLine(std::string text) {
  text = text.substr(0, text.find_first_of("\r\n"));
  return text;
}

std::string CurrentFailure() {
  try {
    throw;
  } catch (const std::exception& error) {
    return FirstLine(error.what());
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

bool HostIsBusy(const std::string& Reply) {
  if (Reply.compare(0, 3, "421") == 0) return true;
  if (Reply.compare(0, 3, "530") != 0) return false;
  const std::string text = Lower(Reply);
  if (text.find("too many") == std::string::npos && text.find("maximum") == std::string::npos &&
      text.find("limit") == std::string::npos) {
    return false;
  }
  return text.find("connection") != std::string::npos || text.find("user") != std::string::npos ||
         text.find("client") != std::string::npos;
}

struct TMirrorSources::Source {
  TSourceHost Entry;
  std::unique_ptr<kxftp::TKXFTP> Owned;
  kxftp::TKXFTP* Ftp = nullptr;  // Owned, or the caller's component
  bool Borrowed() const { return !Owned; }
  std::unique_ptr<kxftp::TRangeTransfer> Range;
  int Id = -1;
  int Resumes = 0;
  bool Out = false;
};

TMirrorSources::TMirrorSources(TSourcesView& View, TSourcesSetup Setup) : FView(View), FSetup(std::move(Setup)) {}

TMirrorSources::~TMirrorSources() {
  // The transfers go before the components their data connections belong to.
  for (auto& source : FSources) source->Range.reset();
}

void TMirrorSources::Stop() {
  FStopped = true;
  for (auto& source : FSources) {
    if (!source->Ftp) continue;
    source->Ftp->TimeOut = std::min(source->Ftp->TimeOut > 0 ? source->Ftp->TimeOut : FSetup.EndBoundMs,
                                    FSetup.EndBoundMs);
    source->Ftp->Abort();
    source->Ftp->Cancel();
  }
}

bool TMirrorSources::HostWaiting() const { return !FQueue.empty(); }

// A host logs in and asks the size. The first host's size is the file's;
// a host that names another size serves another file and is not combined.
bool TMirrorSources::Join(const TSourceHost& Entry, kxftp::TKXFTP* Borrowed) {
  auto source = std::make_unique<Source>();
  source->Entry = Entry;
  if (!Borrowed) {
    source->Owned = std::make_unique<kxftp::TKXFTP>(nullptr);
    source->Ftp = source->Owned.get();
    source->Ftp->Host = Entry.Host;
    source->Ftp->Port = FSetup.Port;
    source->Ftp->UserID = FSetup.UserID;
    source->Ftp->Password = FSetup.Password;
    source->Ftp->Passive = true;
    // While another host could serve, a silent control connection is a
    // failed try after a bound; the last host waits as the run does.
    source->Ftp->TimeOut = HostWaiting() ? FSetup.ControlSilenceMs : FSetup.RunTimeOutMs;
  } else {
    source->Ftp = Borrowed;
  }
  kxftp::TKXFTP& ftp = *source->Ftp;
  std::int32_t size = 0;
  try {
    if (!Borrowed) {
      ftp.Connect();
      ftp.Mode(kImageType);
    }
    ftp.Transaction("SIZE " + Entry.RemoteFile);
    size = kxftp::TKXFTP::ParseSizeReply(ftp.ReplyText);
  } catch (...) {
    const std::string reason = CurrentFailure();
    FView.Log(Entry.Host + (HostIsBusy(reason) ? " is busy, it sits out: " : " failed: ") + reason);
    if (!Borrowed) {
      ftp.TimeOut = FSetup.EndBoundMs;
      try {
        if (ftp.FConnected) ftp.Disconnect();
      } catch (...) {
      }
    }
    return false;
  }
  if (FSize == 0) {
    FSize = static_cast<std::uint64_t>(size);
  } else if (static_cast<std::uint64_t>(size) != FSize) {
    FView.Log(Entry.Host + " serves " + std::to_string(size) + " bytes, not " + std::to_string(FSize) +
              ": not combined");
    if (!Borrowed) {
      ftp.TimeOut = FSetup.EndBoundMs;
      try {
        ftp.Disconnect();
      } catch (...) {
      }
    }
    return false;
  }
  if (FSize == 0) {
    FSources.push_back(std::move(source));  // logged in: the caller goes on with one source
    return false;
  }
  if (!FPolicy) {
    FPieces = std::make_unique<TPieces>(FSize);
    FPolicy = std::make_unique<TSourcePolicy>(*FPieces, FSetup.Limits);
  }
  source->Id = FPolicy->Join(TPolicyClock::now());
  FView.Log("source " + Entry.Host + " started");
  FSources.push_back(std::move(source));
  Assign(*FSources.back());
  return true;
}

// The next range for a source, over a new data connection; a source with
// nothing to do for now stays idle until the file is complete.
void TMirrorSources::Assign(Source& source) {
  while (!source.Out && !FStopped) {
    const std::optional<TByteRange> range = FPolicy->Work(source.Id, TPolicyClock::now());
    // Nothing to do now: the source waits, logged in, while others run;
    // a drop may free a range for it.
    if (!range) return;
    SyncEnds();
    source.Range = std::make_unique<kxftp::TRangeTransfer>(*source.Ftp, *FFile);
    kxftp::TRangeTransfer& transfer = *source.Range;
    const int id = source.Id;
    transfer.OnBlock = [this, id, &transfer](std::uint64_t, std::uint64_t count) {
      FFetched += count;
      FPolicy->Received(id, count, TPolicyClock::now());
      if (!FPolicy->Running(id)) transfer.ShortenTo(transfer.Next());
      FView.Progress(FPieces->DoneBytes(), FSize);
    };
    try {
      transfer.Start(source.Entry.RemoteFile, range->Begin, range->End, range->End == FSize);
      return;
    } catch (...) {
      FPolicy->Leave(source.Id);
      source.Range.reset();
      Leave(source, "dropped: " + CurrentFailure());
    }
  }
}

// The transfer's end on the control connection, bounded. A host that does
// not answer leaves.
void TMirrorSources::EndRange(Source& source, const std::string& Reason) {
  if (!source.Range) return;
  try {
    source.Range->Finish(FSetup.EndBoundMs);
  } catch (...) {
    source.Range.reset();
    Leave(source, "dropped: " + Reason + (Reason.empty() ? "" : ", then ") + CurrentFailure());
    return;
  }
  source.Range.reset();
}

void TMirrorSources::Leave(Source& source, const std::string& Reason) {
  if (source.Out) return;
  source.Out = true;
  if (FPolicy && source.Id >= 0) FPolicy->Leave(source.Id);
  source.Range.reset();
  FView.Log("source " + source.Entry.Host + " " + Reason);
  // The caller's own component stays logged in: its caller logs it off.
  if (source.Borrowed()) return;
  source.Ftp->TimeOut = FSetup.EndBoundMs;
  try {
    if (source.Ftp->FConnected) source.Ftp->Disconnect();
  } catch (...) {
  }
}

// A source whose range another one took the rest of stops at the new end.
void TMirrorSources::SyncEnds() {
  for (auto& source : FSources) {
    if (source->Range && !source->Out) source->Range->ShortenTo(FPolicy->Range(source->Id).End);
  }
}

namespace {

// The events of the caller's component stay silent while it is a source:
// its failures are the sources' to handle, and its caller hears of one
// download.
class SilentEvents {
 public:
  explicit SilentEvents(kxftp::TKXFTP* ftp) : ftp_(ftp) {
    if (!ftp_) return;
    onFailure_ = std::exchange(ftp_->OnFailure, nullptr);
    onSuccess_ = std::exchange(ftp_->OnSuccess, nullptr);
    onUnsupported_ = std::exchange(ftp_->OnUnSupportedFunction, nullptr);
    onError_ = std::exchange(ftp_->OnError, nullptr);
    onConnectionFailed_ = std::exchange(ftp_->OnConnectionFailed, nullptr);
  }
  ~SilentEvents() {
    if (!ftp_) return;
    ftp_->OnFailure = std::move(onFailure_);
    ftp_->OnSuccess = std::move(onSuccess_);
    ftp_->OnUnSupportedFunction = std::move(onUnsupported_);
    ftp_->OnError = std::move(onError_);
    ftp_->OnConnectionFailed = std::move(onConnectionFailed_);
  }
  SilentEvents(const SilentEvents&) = delete;
  SilentEvents& operator=(const SilentEvents&) = delete;

 private:
  kxftp::TKXFTP* ftp_;
  kxftp::TFailureEvent onFailure_;
  kxftp::TSuccessEvent onSuccess_;
  kxftp::TUnsupportedEvent onUnsupported_;
  lhold::TOnErrorEvent onError_;
  px::TNotifyEvent onConnectionFailed_;
};

}  // namespace

TSourcesResult TMirrorSources::Fetch(const std::vector<TSourceHost>& Hosts, const std::string& Path,
                                     kxftp::TKXFTP* First) {
  SilentEvents silent(First);
  FQueue = Hosts;
  try {
    FFile = std::make_unique<px::TFileStream>(Path);
  } catch (...) {
    FFailure = CurrentFailure();
    return TSourcesResult::Failed;
  }
  // The first host decides the size; without one it is the one source,
  // as before.
  if (!FQueue.empty()) {
    const TSourceHost entry = FQueue.front();
    FQueue.erase(FQueue.begin());
    if (!Join(entry, First) && FSize == 0 && (First || !FSources.empty())) return TSourcesResult::NotSuitable;
  }
  while (!FQueue.empty() && !FPolicy && !FStopped && !FView.Stopped()) {
    const TSourceHost entry = FQueue.front();
    FQueue.erase(FQueue.begin());
    Join(entry);
  }
  if (!FPolicy) {
    FFailure = "no host could serve";
    return FView.Stopped() || FStopped ? TSourcesResult::Stopped : TSourcesResult::Failed;
  }
  // More hosts, up to the most sources at once.
  while (!FQueue.empty() && FPolicy->Active() < FSetup.Limits.MaxSources && !FView.Stopped() && !FStopped) {
    const TSourceHost entry = FQueue.front();
    FQueue.erase(FQueue.begin());
    Join(entry);
  }
  while (!FPieces->Complete()) {
    if (FStopped || FView.Stopped()) return TSourcesResult::Stopped;
    px::Application().WaitForWork(kTickMs);
    px::Application().ProcessMessages();
    for (auto& source : FSources) {
      if (source->Out || !source->Range) continue;
      source->Range->Pump();  // also from a tick: a lost notification costs a tick, not the transfer
      if (!source->Range->Ended()) continue;
      const bool complete = source->Range->Complete();
      const std::string failure = source->Range->Failure();
      EndRange(*source, failure);
      if (source->Out) continue;
      if (!complete) {
        // Ended short: the rest goes on from where it stopped, on this
        // host at most kMaxResumes times.
        FPolicy->Leave(source->Id);
        if (++source->Resumes > kMaxResumes) {
          Leave(*source, "dropped: " + (failure.empty() ? std::string("the data ended short") : failure));
          continue;
        }
        FView.Log("source " + source->Entry.Host + " resumes: " +
                  (failure.empty() ? std::string("the data ended short") : failure));
      }
      Assign(*source);
    }
    const bool waiting = HostWaiting();
    for (const TSourceOrder& order : FPolicy->Check(TPolicyClock::now(), waiting)) {
      if (order.What == TSourceOrder::AddHost) {
        if (!FQueue.empty()) {
          const TSourceHost entry = FQueue.front();
          FQueue.erase(FQueue.begin());
          Join(entry);
        }
        continue;
      }
      for (auto& source : FSources) {
        if (source->Id != order.Source || source->Out) continue;
        if (order.What == TSourceOrder::Stop) {
          EndRange(*source, {});
          if (!source->Out) Assign(*source);
        } else if (waiting || FPolicy->Active() > 0) {
          // Another host or source can take the rest: this one goes.
          source->Range.reset();
          Leave(*source, "dropped: " + order.Reason);
        } else if (++source->Resumes <= kMaxResumes) {
          // No one else: the same host, a new data connection.
          FView.Log("source " + source->Entry.Host + " resumes: " + order.Reason);
          EndRange(*source, order.Reason);
          if (!source->Out) Assign(*source);
        } else {
          source->Range.reset();
          Leave(*source, "dropped: " + order.Reason);
        }
      }
    }
    // Missing bytes and idle hosts: a source that is in but has no range
    // takes work (after a drop freed a range).
    bool anyIn = false;
    for (auto& source : FSources) {
      if (source->Out) continue;
      anyIn = true;
      if (!source->Range && !FPieces->Complete()) Assign(*source);
    }
    if (!anyIn && FQueue.empty() && !FPieces->Complete()) {
      FFailure = "every host failed or stopped answering";
      return TSourcesResult::Failed;
    }
    if (!anyIn && !FQueue.empty()) {
      const TSourceHost entry = FQueue.front();
      FQueue.erase(FQueue.begin());
      Join(entry);
    }
  }
  for (auto& source : FSources) {
    if (source->Out) continue;
    EndRange(*source, {});
    if (!source->Out) Leave(*source, "finished");
  }
  FFile.reset();
  return TSourcesResult::Complete;
}

std::vector<std::pair<TByteRange, std::string>> TMirrorSources::Writers() const {
  std::vector<std::pair<TByteRange, std::string>> writers;
  if (!FPieces) return writers;
  for (const auto& source : FSources) {
    if (source->Id < 0) continue;
    for (const TByteRange& range : FPieces->WrittenBy(source->Id)) writers.push_back({range, source->Entry.Host});
  }
  std::sort(writers.begin(), writers.end(),
            [](const auto& a, const auto& b) { return a.first.Begin < b.first.Begin; });
  return writers;
}

}  // namespace ftpmain
