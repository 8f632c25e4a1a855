// Unit Lhold: the time-out timer TThreadTimer, the socket component
// TLinkhold with its exceptions, and NthField.
//
// TLinkhold offers blocking calls (resolve, connect, send, read a line,
// receive into a file, accept) on top of the asynchronous notifications of
// Windows Sockets: events arrive as messages to a hidden window of the
// component, and each blocking call waits, dispatching the thread's
// messages, until a flag set by a notification, the time-out or Cancel ends
// the wait.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/component.h"
#include "framework/window_timer.h"
#include "platform/system.h"
#include "platform/utility.h"
#include "platform/window.h"
#include "platform/winsock.h"

namespace lhold {

using px::TComponent;
using px::TNotifyEvent;
using px::TObject;

struct TTunnel;  // net/ProxyTunnel.h

class ESockError : public px::Exception {
 public:
  using px::Exception::Exception;
};

// A stream operation ended by a cancellation.
class EAbortError : public ESockError {
 public:
  using ESockError::ESockError;
};

using TOnErrorEvent = std::function<void(TObject* Sender, std::uint16_t Errno, const std::string& Errmsg)>;
using TOnStatus = std::function<void(TObject* Sender, const std::string& Status)>;
using THandlerEvent = std::function<void(bool& Handled)>;
using TOnHostResolved = std::function<void(TObject* Sender)>;

// Private messages of the notification window.
constexpr px::UINT WM_SOCKETNOTIFY = px::WM_USER + 101;  // 1125
constexpr px::UINT WM_LOOKUPDONE = px::WM_USER + 102;    // 1126
// The connect of a racing address: below the two above, so that it touches
// none of the flags their handler sets.
constexpr px::UINT WM_RACENOTIFY = px::WM_USER + 90;

// Size of the scratch buffer: 65536 bytes and room for a terminating zero.
constexpr int IOBufferSize = 65537;
// Size of the buffer that receives a host lookup's hostent.
constexpr int HostEntBufferSize = 1024;
// The most addresses of one name that Connect tries, in the lookup's order.
constexpr int MaxAddresses = 8;
// How long Connect waits for an address that another address follows
// (AddressTimeOut's default): a live server answers a connect within a
// second or two, also after a lost SYN (Linux sends its retries at 1, 3
// and 7 s, Windows at 3 and 9 s), while a dead one holds a connect for
// 21 s (Windows) to about two minutes (Linux).
constexpr std::int32_t DefaultAddressTimeOut = 10000;
// How long the connect of one address of a name runs alone before the next
// address starts beside it (RaceDelay's default; RFC 8305's 250 ms).
constexpr std::int32_t DefaultRaceDelay = 250;

// A periodic timer on a hidden window of its own ("TmrWindowClass"), on the
// framework's window-timer core (px::WindowTimerCore). It starts no thread:
// its ticks arrive as WM_TIMER while the creating thread dispatches
// messages.
class TThreadTimer : public TComponent {
 public:
  // Throws px::Exception when the hidden window cannot be made.
  explicit TThreadTimer(TComponent* owner);
  ~TThreadTimer() override;

  // The setters of Enabled and Interval act only on a change; the setter of
  // OnTimer always re-creates the system timer. Each throws px::Exception
  // "No Timer" when the platform refuses the timer; the value stays stored.
  bool Enabled() const { return FCore.Enabled(); }
  void SetEnabled(bool value);
  std::uint32_t Interval() const { return FCore.Interval(); }
  void SetInterval(std::uint32_t value);
  const TNotifyEvent& OnTimer() const { return FCore.OnTimer(); }
  void SetOnTimer(TNotifyEvent handler);

  px::HWND WindowHandle() const { return FWindowHandle; }

 protected:
  // Fires OnTimer; a descendant may replace it.
  virtual void Timer();
  void UpdateTimer();
  px::LRESULT WndProc(px::UINT message, px::WPARAM wParam, px::LPARAM lParam);

 private:
  friend px::LRESULT TimerWindowProc(px::HWND, px::UINT, px::WPARAM, px::LPARAM);

  // Interval, OnTimer and Enabled, and the rule that runs the system timer.
  px::WindowTimerCore FCore{"No Timer"};
  px::HWND FWindowHandle = nullptr;
};

px::LRESULT TimerWindowProc(px::HWND window, px::UINT message, px::WPARAM wParam, px::LPARAM lParam);
px::HWND AllocateTimerWindow(TThreadTimer* timer);

class TLinkhold : public TComponent {
 public:
  // Starts Windows Sockets for the first live component and opens an
  // unconnected, non-blocking TCP socket. Throws ESockError
  // "Initializaton of windows sockets failed" (releasing what it took) when
  // the socket or the notification window cannot be made.
  explicit TLinkhold(TComponent* owner);
  // Cancels (TLinkhold::Abort, then Cancel), closes the socket for good and
  // stops Windows Sockets when it is the last component. A derived class
  // whose Abort does more must call it in its own destructor: here the
  // virtual call reaches TLinkhold's version only.
  ~TLinkhold() override;

  // Virtual operations, in their slot order.
  virtual px::SOCKET Accept();
  virtual void Connect();
  virtual void Disconnect();
  virtual std::string Transaction(const std::string& Command);
  virtual void Abort();

  void Cancel();
  void CheckConnection();
  // Status levels: a text reaches OnStatus when its level is at most
  // ReportLevel (0 silences everything).
  static constexpr std::uint8_t LevelDialogue = 1;  // the FTP dialogue: commands sent, reply lines read
  static constexpr std::uint8_t LevelData = 4;      // moving data and closing connections
  static constexpr std::uint8_t LevelTrace = 8;     // the start of every operation
  void StatusMessage(std::uint8_t Level, const std::string& Text);
  std::string CheckSocketError(std::uint16_t IgnoredError);
  std::string LookupErrorMessage(std::uint16_t ErrorNo);
  void TimerOn();
  void TimerOff();
  void ResolveHost();
  void RequestCloseSocket();
  void SendBuffer(const char* Buffer, std::uint16_t Length);
  void Write(const std::string& Text);
  void Writeln(const std::string& Text);
  std::string Read(std::uint16_t Count);
  std::string ReadLn();
  void CaptureFile(const std::string& FileName);
  // CaptureFile into a file that is open already, for the rest of a file:
  // BytesRecvd counts on from `Written` (the bytes the file holds), and
  // `Written` grows by every byte written to the file, also when the
  // capture fails.
  void CaptureInto(px::TFileStream& File, std::uint64_t& Written);
  // One receive that does not wait, the step that CaptureFile repeats:
  // moves at most `MaxBytes` of what waits into `File`, counting and
  // announcing it block by block, and adds it to `Written`. Returns the
  // bytes moved; 0 once the peer has closed and everything has arrived;
  // -1 while nothing waits. A failed receive raises ESockError.
  int ReceiveStep(px::TFileStream& File, int MaxBytes, std::uint64_t& Written);
  void Listen(bool UseLookupMessage);
  bool DataAvailable();
  void ClearInput();
  std::string LocalAddressString();
  std::string LocalPortString();
  // Beyond the IPv4 forms above: the socket's local address as text (IPv6
  // compressed, no brackets) and its local port, for EPRT; empty and 0 when
  // the socket has none.
  std::string LocalAddressText();
  int LocalPortNumber();
  // Makes the socket one of `family` (px::WS_AF_INET or WS_AF_INET6) when it
  // is of the other, as a failed connect renews it: no OnDisconnect, the
  // close setting kept. Listen binds the any-address of the socket's family.
  void UseFamily(int family);
  int SocketFamily() const { return FSocketFamily; }

  // Published properties.
  std::string Host;
  std::int32_t Port = 0;
  std::int32_t TimeOut = 0;
  std::int32_t ReportLevel = 0;
  TNotifyEvent OnDisconnect;
  TNotifyEvent OnConnect;
  THandlerEvent OnInvalidHost;
  TOnHostResolved OnHostResolved;
  TOnStatus OnStatus;
  TNotifyEvent OnConnectionFailed;

  // Unpublished properties and events.
  std::string Proxy;
  std::int32_t ProxyPort = 0;
  // A proxy that relays the connection (SOCKS, HTTP CONNECT): when set,
  // Connect reaches it instead of Host (or Proxy) and asks it for
  // Host:Port (net/ProxyTunnel.h). Proxy, the FTP proxy of a login, is not
  // used then.
  std::shared_ptr<const TTunnel> Tunnel;
  // The longest wait, in milliseconds, for an address of the host that
  // another address follows; the last address waits as TimeOut says. 0:
  // no limit of its own. It ends that address's wait only: the component
  // is not cancelled and Connect goes on with the next address.
  std::int32_t AddressTimeOut = DefaultAddressTimeOut;
  // The addresses of a name race (RFC 8305): when the connect of one has not
  // ended within RaceDelay milliseconds, the next starts beside it; the
  // first connected wins and the others are closed. 0: no race, one address
  // after another, each but the last waiting at most AddressTimeOut.
  std::int32_t RaceDelay = DefaultRaceDelay;
  TOnErrorEvent OnError;
  THandlerEvent OnConnectionRequired;
  TNotifyEvent OnPacketRecvd;
  TNotifyEvent OnPacketSent;
  TNotifyEvent OnDataAvailable;
  TNotifyEvent OnAccept;

  // Public state.
  std::int32_t BytesTotal = 0;
  std::int32_t BytesRecvd = 0;
  std::int16_t ReplyNumber = 0;
  std::string ReplyText;
  std::int32_t LastErrorNo = 0;
  // Whether the socket is connected. Public, despite the F of a field, as
  // the published state that callers test (the FTP component counts as
  // logged in exactly while it holds); only the component and its
  // notification handler set it.
  bool FConnected = false;

  // Read by tests and by the FTP component.
  const std::string& StatusText() const { return FStatusText; }
  // The error word of the peer's close notification on the current
  // connection: 10054 when it was reset, 0 when the peer closed in order or
  // has not closed. Kept when the close replaces the socket, and also when
  // the close waits for unread data; cleared by Connect and Listen.
  std::uint16_t CloseErrorNo() const { return FCloseErrorNo; }
  // The error word of the last host lookup's completion (11001 an unknown
  // name, 10047 an IPv6 host, ...): 0 when it found the host, or when the
  // host was a dotted address that needs no lookup. Cleared by each
  // resolution.
  std::uint16_t LookupErrorNo() const { return FLookupErrorNo; }
  px::SOCKET Socket() const { return FSocket; }
  px::HWND NotifyWindow() const { return FNotifyWindow; }
  const px::sockaddr_in& RemoteAddress() const { return FRemoteAddress; }
  // The address of either family that Connect tried last (connected to, once
  // it succeeds) or that Accept took; RemoteAddress holds it too when it is
  // IPv4. Its port is set.
  const px::SOCKADDR_INET& RemotePeer() const { return FRemotePeer; }
  // The addresses of the last resolution, both families, in the order
  // Connect tries them.
  int AddressCount() const { return FAddressCount; }
  const px::SOCKADDR_INET& AddressAt(int index) const { return FAddresses[index]; }
  const px::WSADATA& WSAData() const { return FWSAData; }
  int WinsockInfoCount() const;
  std::string WinsockInfoLine(int index) const;
  // The live components that count as Windows Sockets users.
  static int WinsockUsers();

 protected:
  void HandleSocketMessage(px::UINT message, px::WPARAM wParam, px::LPARAM lParam);
  // Whether a WM_LOOKUPDONE is for this component now (LholdNotify.cpp).
  bool IsCurrentLookupMessage(px::WPARAM wParam, px::LPARAM lParam) const;
  void TimerTriggered(TObject* Sender);
  void InitializeWinsock();
  // Connects to the addresses of the last resolution in turn (Connect after
  // its lookup); ConnectAgain to the address connected last, without a
  // lookup. Both fire the failure events once, for the last failure.
  void ConnectResolved();
  void ConnectAgain();
  // ConnectResolved, then the tunnel's handshake (OpenTunnel). Through a
  // proxy (a tunnel or an FTP proxy) a failure to reach it is the proxy's:
  // EProxyFailed (LholdTunnel.cpp).
  void ConnectRelayed();
  // What Connect resolves and connects to: the tunnel's proxy, else Proxy
  // and ProxyPort when Proxy is set, else Host and Port (LholdTunnel.cpp).
  const std::string& ConnectName() const;
  std::int32_t ConnectPort() const;
  // Once connected to the tunnel's proxy: the handshake that asks it for
  // Host:Port. Nothing without a tunnel. A failure closes the connection
  // (no OnDisconnect) and throws EProxyFailed, EProxyUnreachable or what
  // the wait raised.
  void OpenTunnel();
  // The host as the tunnel's proxy was asked for it (Host, or its address
  // for socks5://); the data connections of an FTP session go there too.
  std::string FTunnelTarget;

  char FIOBuffer[IOBufferSize] = {};
  bool FCanceled = false;
  bool FShuttingDown = false;
  std::string FStatusText;
  TThreadTimer* FTimer = nullptr;  // owned through the component tree
  bool FLastEventOK = false;
  bool FTimedOut = false;
  bool FAsyncDone = false;
  px::WSADATA FWSAData{};
  px::sockaddr_in FRemoteAddress{};
  px::SOCKADDR_INET FRemotePeer{};
  // The addresses of the last resolution, both families, in the order
  // Connect tries them (the system's, families interleaved).
  px::SOCKADDR_INET FAddresses[MaxAddresses] = {};
  int FAddressCount = 0;
  std::unique_ptr<char[]> FHostEntBuffer;
  // Both families' addresses of the host lookup (FHostEntBuffer gets the
  // IPv4 ones as a hostent).
  px::HOSTADDRESSES FHostAddresses{};
  px::SOCKET FSocket = px::INVALID_SOCKET;
  // The host lookup whose end ResolveHost waits for; 0 when none.
  px::HANDLE FLookupHandle = 0;
  px::HWND FNotifyWindow = nullptr;
  std::uint16_t FCloseErrorNo = 0;
  std::uint16_t FLookupErrorNo = 0;

 private:
  friend px::LRESULT SocketWindowProc(px::HWND, px::UINT, px::WPARAM, px::LPARAM);

  // Gives up what the constructor took before it failed, or what the
  // destructor frees first: the info list, the timer, the lookup buffer and
  // the window.
  void ReleaseParts();
  // A new TCP socket registered for the notifications (RequestCloseSocket).
  void OpenFreshSocket();
  // A new socket in place of one whose connect failed, of the same kind
  // (closing with a reset or in order), without OnDisconnect: some systems
  // refuse a second connect on such a socket. Of `family`.
  void RenewSocket(int family);
  // One address of ConnectResolved: true when connected; false when this
  // address failed and the next one may be tried (not for the last).
  bool ConnectAddress(bool last);
  // The race of the addresses (LholdRace.cpp): connects, or fires the
  // failure events and throws as the last address of ConnectAddress does.
  struct RaceAttempt {
    px::SOCKET socket = px::INVALID_SOCKET;
    int index = 0;  // into FAddresses
    bool connected = false;
    bool failed = false;
    int error = 0;
  };
  void RaceAddresses(px::u_short networkPort);
  void StartRaceAttempt(int index, px::u_short networkPort);
  void NoteRaceResult(px::WPARAM wParam, px::LPARAM lParam);
  void AdoptRaceWinner(std::size_t winner, px::u_short networkPort);
  void CloseRaceAttempts();
  // The connects of the race under way; empty otherwise.
  std::vector<RaceAttempt> FRace;
  // The receive loop of CaptureFile and CaptureInto.
  void ReceiveInto(px::TFileStream& file, std::uint64_t& written);
  // Host as the tunnel's proxy takes it: a name resolved here for socks5://.
  std::string TunnelTarget();

  std::unique_ptr<px::TStringList> FWinsockInfo;
  // The connect notification has been handled since Connect's connect call.
  // A peer that closes at once gets its close handled in the same pass,
  // which clears FConnected again; this still ends the connect wait.
  bool FConnectNotified = false;
  // Closing FSocket resets the connection (the constructor's socket).
  bool FResetOnClose = false;
  // The family of FSocket: IPv4 from the constructor and after every close.
  int FSocketFamily = px::WS_AF_INET;
};

px::LRESULT SocketWindowProc(px::HWND window, px::UINT message, px::WPARAM wParam, px::LPARAM lParam);
px::HWND AllocateNotifyWindow(TLinkhold* component);

// The N-th field, counted from 1, of Text split at Separator.
std::string NthField(const std::string& Text, char Separator, int N);

}  // namespace lhold
