// Construction and destruction of the socket component, with the
// program-wide start and stop of Windows Sockets.
#include <cstring>
#include <string>

#include "net/Lhold.h"
#include "net/LholdInternal.h"

namespace lhold {

namespace {

// Live components counted in as Windows Sockets users; the first starts
// Windows Sockets, the last to go stops it. Touched by the GUI thread only.
int gWinsockUsers = 0;

constexpr px::WORD kWinsockVersion = 257;  // 1.1: major in the low byte
constexpr const char* kInitFailed = "Initializaton of windows sockets failed";

// A version word as its high-order byte, a dot and its low-order byte.
std::string VersionText(px::WORD version) {
  return std::to_string(version >> 8) + "." + std::to_string(version & 0xFF);
}

// A fixed-size text field up to its first zero byte.
std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

TLinkhold::TLinkhold(TComponent* owner) : TComponent(owner) {
  FNotifyWindow = AllocateNotifyWindow(this);
  // Without its window the component would never hear of its socket.
  if (!FNotifyWindow) throw ESockError(kInitFailed);
  try {
    Proxy.clear();
    FHostEntBuffer = std::make_unique<char[]>(HostEntBufferSize);
    FTimer = new TThreadTimer(this);
    FTimer->SetEnabled(false);
    FTimer->SetOnTimer([this](TObject* sender) { TimerTriggered(sender); });
    TimeOut = 0;
    FWinsockInfo = std::make_unique<px::TStringList>();
    FCanceled = false;
    FShuttingDown = false;
    FConnected = false;
    InitializeWinsock();
  } catch (...) {
    ReleaseParts();
    throw;
  }
}

TLinkhold::~TLinkhold() {
  Destroying();
  TLinkhold::Abort();
  Cancel();
  ReleaseParts();
  FShuttingDown = true;
  try {
    RequestCloseSocket();
  } catch (...) {
    // Reported through OnError already; destruction goes on.
  }
  if (--gWinsockUsers == 0) px::WSACleanup();
}

void TLinkhold::ReleaseParts() {
  FWinsockInfo.reset();
  delete FTimer;  // leaves this component's list of owned components
  FTimer = nullptr;
  FHostEntBuffer.reset();
  if (FNotifyWindow) px::DestroyWindow(FNotifyWindow);  // drops the notifications on their way
  FNotifyWindow = nullptr;
}

void TLinkhold::InitializeWinsock() {
  if (++gWinsockUsers == 1) {
    px::WSAStartup(kWinsockVersion, &FWSAData);  // a failed start shows when the socket is made
    FWinsockInfo->Add("Version= " + VersionText(FWSAData.wVersion));
    FWinsockInfo->Add("High Version= " + VersionText(FWSAData.wHighVersion));
    FWinsockInfo->Add("Description= " + FieldText(FWSAData.szDescription, sizeof FWSAData.szDescription));
    FWinsockInfo->Add("System= " + FieldText(FWSAData.szSystemStatus, sizeof FWSAData.szSystemStatus));
    FWinsockInfo->Add("Max Sockets= " + std::to_string(static_cast<px::WORD>(FWSAData.iMaxSockets)));
    FWinsockInfo->Add("Max Udp pack size= " + std::to_string(static_cast<px::WORD>(FWSAData.iMaxUdpDg)));
  }
  FSocket = px::socket(px::WS_AF_INET, px::WS_SOCK_STREAM, px::WS_IPPROTO_TCP);
  if (FSocket == px::INVALID_SOCKET) {
    try {
      CheckSocketError(px::WSAEWOULDBLOCK);
    } catch (const ESockError&) {
      // The construction fails with its own text below.
    }
    if (--gWinsockUsers == 0) px::WSACleanup();
    throw ESockError(kInitFailed);
  }
  // Closing this socket resets the connection at once and drops unsent data.
  internal::SetResetOnClose(FSocket);
  FResetOnClose = true;
  px::WSAAsyncSelect(FSocket, FNotifyWindow, WM_SOCKETNOTIFY, internal::kNotifyEvents);
}

void internal::SetResetOnClose(px::SOCKET socket) {
  const px::linger noLinger{1, 0};
  px::setsockopt(socket, px::WS_SOL_SOCKET, px::WS_SO_LINGER, reinterpret_cast<const char*>(&noLinger),
                 sizeof noLinger);
}

int TLinkhold::WinsockInfoCount() const { return FWinsockInfo ? FWinsockInfo->Count() : 0; }

std::string TLinkhold::WinsockInfoLine(int index) const { return (*FWinsockInfo)[index]; }

int TLinkhold::WinsockUsers() { return gWinsockUsers; }

}  // namespace lhold
