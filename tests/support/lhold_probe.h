// A socket component whose internal flags a test can read and set, and a
// recorder that writes down every event the component raises, in order.
#pragma once

#include <string>
#include <vector>

#include "net/Lhold.h"

namespace testsupport {

class LinkProbe : public lhold::TLinkhold {
 public:
  using TLinkhold::TLinkhold;
  using TLinkhold::FAsyncDone;
  using TLinkhold::FCanceled;
  using TLinkhold::FLastEventOK;
  using TLinkhold::FLookupHandle;
  using TLinkhold::FRemoteAddress;
  using TLinkhold::FSocket;
  using TLinkhold::FTimedOut;
  using TLinkhold::FTimer;
};

// Records the events as short texts: "Connect", "Disconnect",
// "HostResolved", "ConnectionFailed", "Accept", "DataAvailable",
// "PacketRecvd", "Error <number> <text>", and, when statuses are
// recorded, "Status <text>".
struct EventLog {
  std::vector<std::string> events;

  void Attach(lhold::TLinkhold& link, bool statuses = false) {
    link.OnConnect = [this](px::TObject*) { events.push_back("Connect"); };
    link.OnDisconnect = [this](px::TObject*) { events.push_back("Disconnect"); };
    link.OnHostResolved = [this](px::TObject*) { events.push_back("HostResolved"); };
    link.OnConnectionFailed = [this](px::TObject*) { events.push_back("ConnectionFailed"); };
    link.OnAccept = [this](px::TObject*) { events.push_back("Accept"); };
    link.OnDataAvailable = [this](px::TObject*) { events.push_back("DataAvailable"); };
    link.OnPacketRecvd = [this](px::TObject*) { events.push_back("PacketRecvd"); };
    link.OnError = [this](px::TObject*, std::uint16_t number, const std::string& text) {
      events.push_back("Error " + std::to_string(number) + " " + text);
    };
    if (statuses) {
      link.ReportLevel = 8;
      link.OnStatus = [this](px::TObject*, const std::string& text) { events.push_back("Status " + text); };
    }
  }

  // The events without the ones a test does not look at (those that come
  // and go with the platform's timing).
  std::vector<std::string> Without(const std::vector<std::string>& ignored) const {
    std::vector<std::string> kept;
    for (const std::string& e : events) {
      bool skip = false;
      for (const std::string& i : ignored) skip = skip || e == i;
      if (!skip) kept.push_back(e);
    }
    return kept;
  }
};

// Cancels a component from a timer handler once, after `milliseconds`, the
// way a window's Cancel button reaches a waiting operation.
class DelayedCancel {
 public:
  DelayedCancel(lhold::TLinkhold& link, std::uint32_t milliseconds) : timer_(nullptr) {
    timer_.SetInterval(milliseconds);
    timer_.SetOnTimer([this, &link](px::TObject*) {
      timer_.SetEnabled(false);
      link.Cancel();
    });
  }

 private:
  lhold::TThreadTimer timer_;
};

}  // namespace testsupport
