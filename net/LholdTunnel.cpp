// The socket component's side of a connection relayed by a proxy
// (net/ProxyTunnel.h): where Connect goes, and the handshake over the
// component's own blocking calls once the proxy is connected.
#include <algorithm>
#include <string>

#include "net/Lhold.h"
#include "net/LholdInternal.h"
#include "net/ProxyTunnel.h"

namespace lhold {

namespace {

// The longest silence of a proxy during its handshake, also where the
// component's own waits have no bound (a run with a window): a proxy
// answers at once or not at all.
constexpr std::int32_t kTunnelTimeOutMs = 20000;

// The handshake's bytes over the component's calls. Counted reads wait
// under the component's timer, which Read itself does not start. A socket
// error here (a reset, a close) is the proxy's failure.
class TSocketChannel final : public TTunnelChannel {
 public:
  TSocketChannel(TLinkhold& socket, const TTunnel& tunnel) : socket_(socket), tunnel_(tunnel) {}
  void Send(const std::string& Bytes) override {
    Guarded([&] { socket_.SendBuffer(Bytes.data(), px::RangeChecked<std::uint16_t>(Bytes.size())); });
  }
  std::string Receive(std::size_t Count) override {
    std::string bytes;
    Guarded([&] {
      socket_.TimerOn();
      internal::ScopeExit timerOff([this] { socket_.TimerOff(); });
      bytes = socket_.Read(px::RangeChecked<std::uint16_t>(Count));
    });
    return bytes;
  }
  std::string ReceiveLine() override {
    std::string line;
    Guarded([&] { line = socket_.ReadLn(); });
    return line;
  }

 private:
  template <class Call>
  void Guarded(const Call& call) {
    try {
      call();
    } catch (const EAbortError&) {
      throw;
    } catch (const ESockError& error) {
      throw EProxyFailed("the proxy " + tunnel_.Name + " broke off its handshake (" + error.what() + ")");
    }
  }

  TLinkhold& socket_;
  const TTunnel& tunnel_;
};

}  // namespace

const std::string& TLinkhold::ConnectName() const {
  if (Tunnel) return Tunnel->Host;
  return Proxy.empty() ? Host : Proxy;
}

std::int32_t TLinkhold::ConnectPort() const {
  if (Tunnel) return Tunnel->Port;
  return Proxy.empty() ? Port : ProxyPort;
}

std::string TLinkhold::TunnelTarget() {
  if (Tunnel->Kind != TTunnelKind::Socks5 || px::inet_addr(Host.c_str()) != px::WS_INADDR_NONE) return Host;
  // socks5:// takes an address: the name is resolved here, once.
  TLinkhold lookup(nullptr);
  lookup.Host = Host;
  lookup.TimeOut = TimeOut;
  try {
    lookup.ResolveHost();
  } catch (const ESockError&) {
  }
  // The host's failure, not the proxy's: this try only.
  if (lookup.RemoteAddress().sin_addr.s_addr == 0)
    throw EProxyUnreachable("the host \"" + Host + "\" cannot be resolved here for " + Tunnel->Name);
  return px::inet_ntoa(lookup.RemoteAddress().sin_addr);
}

void TLinkhold::ConnectRelayed() {
  try {
    ConnectResolved();
  } catch (const ESockError& error) {
    // Cancel is the user's, not the proxy's.
    if ((!Tunnel && Proxy.empty()) || (FCanceled && !FTimedOut)) throw;
    const std::string name =
        Tunnel ? Tunnel->Name : "ftp://" + Proxy + ":" + std::to_string(ProxyPort & 0xFFFF);
    throw EProxyFailed("the proxy " + name + " cannot be reached (" + error.what() + ")");
  }
  OpenTunnel();
}

void TLinkhold::OpenTunnel() {
  if (!Tunnel) return;
  StatusMessage(LevelTrace, "Opening the tunnel through " + Tunnel->Name);
  const std::int32_t timeOut = TimeOut;
  TimeOut = timeOut > 0 ? std::min(timeOut, kTunnelTimeOutMs) : kTunnelTimeOutMs;
  // The handshake's failure comes as one exception that says whose it is;
  // the socket errors on its way are not reported on their own.
  TOnErrorEvent onError = std::move(OnError);
  OnError = nullptr;
  internal::ScopeExit restore([this, timeOut, &onError] {
    TimeOut = timeOut;
    OnError = std::move(onError);
  });
  try {
    FTunnelTarget = TunnelTarget();
    TSocketChannel channel(*this, *Tunnel);
    lhold::OpenTunnel(*Tunnel, channel, FTunnelTarget, static_cast<std::uint16_t>(Port & 0xFFFF));
    return;
  } catch (const EAbortError&) {
    // The timer's end of a read is the proxy's silence; Cancel is the user's.
    const bool silent = FTimedOut;
    RenewSocket(px::WS_AF_INET);
    if (silent) throw EProxyFailed("the proxy " + Tunnel->Name + " did not answer its handshake");
    throw;
  } catch (...) {
    // The proxy's connection never carried the host's bytes: it goes
    // without a word (no QUIT), and a fresh socket takes its place.
    RenewSocket(px::WS_AF_INET);
    throw;
  }
}

}  // namespace lhold
