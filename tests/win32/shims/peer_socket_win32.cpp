// The test peers' socket calls on Windows Sockets 2 (WSAPoll). The peers
// use the system directly, beside the layer under test. Windows Sockets
// counts its start-ups per process, so each peer socket holds one start-up
// of its own from its creation to its close: once the peers' sockets are
// closed, the layer's own WSAStartup/WSACleanup count alone decides whether
// sockets can be made, as the layer's tests expect.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/support/fixtures/peer_socket.h"

namespace peersocket {

namespace {

SOCKET Raw(Socket s) { return static_cast<SOCKET>(s); }

bool Start() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

// A new socket (or INVALID_SOCKET) keeps the start-up taken for it.
Socket Kept(SOCKET s) {
  if (s == INVALID_SOCKET) {
    WSACleanup();
    return kNone;
  }
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return static_cast<Socket>(s);
}

sockaddr_in Address(std::uint32_t host, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(host);
  return address;
}

Error FromCode(int code) {
  switch (code) {
    case 0: return Error::None;
    case WSAEWOULDBLOCK:
    case WSAEINTR: return Error::WouldBlock;
    case WSAEINPROGRESS: return Error::InProgress;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN: return Error::Reset;
    case WSAECONNREFUSED: return Error::Refused;
    default: return Error::Other;
  }
}

}  // namespace

Socket OpenStream(bool nonBlocking) {
  if (!Start()) return kNone;
  const Socket s = Kept(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (s != kNone && nonBlocking) SetNonBlocking(s);
  return s;
}

void SetNonBlocking(Socket s) {
  u_long on = 1;
  ioctlsocket(Raw(s), FIONBIO, &on);
}

bool Bind(Socket s, std::uint32_t host, std::uint16_t port) {
  const sockaddr_in address = Address(host, port);
  return ::bind(Raw(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool Listen(Socket s, int backlog) { return ::listen(Raw(s), backlog) == 0; }

void ReuseAddress(Socket) {
  // On Windows SO_REUSEADDR lets a second listener take a port that is in
  // use; a port just left is free for a new listener without it.
}

std::uint16_t LocalPort(Socket s) {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(Raw(s), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

Socket Accept(Socket listener, bool nonBlocking) {
  if (!Start()) return kNone;
  const Socket s = Kept(::accept(Raw(listener), nullptr, nullptr));
  if (s == kNone) return kNone;
  // An accepted socket takes the listener's mode; set the one asked for.
  u_long mode = nonBlocking ? 1 : 0;
  ioctlsocket(Raw(s), FIONBIO, &mode);
  return s;
}

Error Connect(Socket s, std::uint32_t host, std::uint16_t port) {
  const sockaddr_in address = Address(host, port);
  if (::connect(Raw(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return Error::None;
  const int code = WSAGetLastError();
  // A non-blocking connect under way says "would block" on Windows.
  if (code == WSAEWOULDBLOCK) return Error::InProgress;
  const Error error = FromCode(code);
  return error == Error::None ? Error::Other : error;
}

Error PendingError(Socket s) {
  int error = 0;
  int length = sizeof error;
  getsockopt(Raw(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
  return FromCode(error);
}

long Send(Socket s, const char* data, std::size_t size) {
  const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  const int n = ::send(Raw(s), data, chunk, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long Receive(Socket s, char* data, std::size_t size) {
  const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  const int n = ::recv(Raw(s), data, chunk, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

Error LastError() { return FromCode(WSAGetLastError()); }

void Close(Socket& s) {
  if (s == kNone) return;
  ::closesocket(Raw(s));
  WSACleanup();
  s = kNone;
}

void ResetClose(Socket& s) {
  if (s == kNone) return;
  const ::linger noLinger{1, 0};
  setsockopt(Raw(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&noLinger), sizeof noLinger);
  Close(s);
}

void ShutdownSending(Socket s) { ::shutdown(Raw(s), SD_SEND); }

bool ParseAddress(const std::string& text, std::uint32_t& host) {
  if (!Start()) return false;
  in_addr address{};
  const bool parsed = inet_pton(AF_INET, text.c_str(), &address) == 1;
  WSACleanup();
  if (parsed) host = ntohl(address.s_addr);
  return parsed;
}

int Poll(Watch* watches, std::size_t count, int timeoutMs) {
  // WSAPoll takes no placeholder entries: pass only the real ones.
  std::vector<WSAPOLLFD> fds;
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < count; ++i) {
    watches[i].ready = 0;
    if (watches[i].socket == kNone) continue;
    SHORT events = 0;
    if (watches[i].events & kReadable) events |= POLLRDNORM;
    if (watches[i].events & kWritable) events |= POLLWRNORM;
    fds.push_back({Raw(watches[i].socket), events, 0});
    index.push_back(i);
  }
  if (fds.empty()) {
    if (timeoutMs != 0) Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    return 0;
  }
  const int n = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
  if (n <= 0) return n < 0 ? -1 : 0;
  for (std::size_t k = 0; k < fds.size(); ++k) {
    short ready = 0;
    if (fds[k].revents & (POLLRDNORM | POLLRDBAND)) ready |= kReadable;
    if (fds[k].revents & POLLWRNORM) ready |= kWritable;
    if (fds[k].revents & (POLLERR | POLLHUP | POLLNVAL)) ready |= kFailed;
    watches[index[k]].ready = ready;
  }
  return n;
}

// A UDP socket on loopback; Raise sends it a datagram that is never read,
// so it stays readable for every waiter.
StopSignal::StopSignal() {
  if (!Start()) return;
  Socket s = Kept(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  if (s == kNone) return;
  const sockaddr_in address = Address(kLoopback, 0);
  if (::bind(Raw(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Close(s);
    return;
  }
  handle_ = s;
}

StopSignal::~StopSignal() { Close(handle_); }

void StopSignal::Raise() {
  const sockaddr_in self = Address(kLoopback, LocalPort(handle_));
  const char one = 1;
  ::sendto(Raw(handle_), &one, 1, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self);
}

bool StopSignal::Raised() const {
  WSAPOLLFD stop{Raw(handle_), POLLRDNORM, 0};
  return WSAPoll(&stop, 1, 0) > 0;
}

bool OpenPipe(Socket ends[2]) {
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 0)) return false;
  ends[0] = reinterpret_cast<Socket>(read);
  ends[1] = reinterpret_cast<Socket>(write);
  return true;
}

bool ClosePipeEnd(Socket end) { return CloseHandle(reinterpret_cast<HANDLE>(end)) != 0; }

int OpenDescriptorCount() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return static_cast<int>(count);
}

bool DescriptorsTaken::Supported() { return false; }
DescriptorsTaken::DescriptorsTaken(int) {}
DescriptorsTaken::~DescriptorsTaken() = default;

std::uint16_t SystemSocketsHighVersion() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return 0;
  WSACleanup();
  return data.wHighVersion;
}

bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace peersocket

namespace peersocket {

bool SkipCaseUnderWine(const std::string& reason) {
  if (!RunningUnderWine()) return false;
  std::printf("[ under Wine ] case left out: %s\n", reason.c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace peersocket
