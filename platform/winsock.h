// A Windows Sockets 1.1 subset: the calls, records and numbers that the
// socket components use, with the platform's semantics.
//
// Names carry a WS_ prefix where the plain name is a macro of the C library
// on some systems; numbers are always the Windows Sockets ones.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/socket_errors.h"
#include "platform/types.h"

namespace px {

using SOCKET = std::uintptr_t;
using u_short = std::uint16_t;
using u_long = std::uint32_t;
constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
constexpr int SOCKET_ERROR = -1;
using HANDLE = std::uintptr_t;

// Address family, socket type, protocol, option level and options.
constexpr int WS_AF_INET = 2;
constexpr int WS_AF_INET6 = 23;  // the Windows number (Linux has 10)
constexpr int WS_SOCK_STREAM = 1;
constexpr int WS_IPPROTO_TCP = 6;
constexpr int WS_SOL_SOCKET = 0xFFFF;
constexpr int WS_SO_LINGER = 0x0080;
constexpr int WS_MSG_PEEK = 0x2;
constexpr u_long WS_INADDR_NONE = 0xFFFFFFFFu;
constexpr u_long WS_INADDR_ANY = 0;

// Events of WSAAsyncSelect.
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

// Error numbers, from the one list of socket errors.
#define PX_ERROR_NUMBER(name, number, errnoValue, text) constexpr int name = number;
PX_SOCKET_ERRORS(PX_ERROR_NUMBER)
#undef PX_ERROR_NUMBER

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};

// The linger record of Windows Sockets 1.1: two 16-bit fields.
struct linger {
  u_short l_onoff;
  u_short l_linger;
};

struct in_addr {
  u_long s_addr;  // network byte order
};

struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};

struct sockaddr_in {
  short sin_family;
  u_short sin_port;    // network byte order
  in_addr sin_addr;
  char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16);

// IPv6, beyond Windows Sockets 1.1: the records of Windows Sockets 2 with
// their layout and the Windows family number.
// The member is named as Windows names it (s6_addr is a macro of the C
// library on some systems).
struct in6_addr {
  union {
    std::uint8_t Byte[16];
    std::uint16_t Word[8];
  } u;
};

struct sockaddr_in6 {
  short sin6_family;
  u_short sin6_port;  // network byte order
  u_long sin6_flowinfo;
  in6_addr sin6_addr;
  u_long sin6_scope_id;
};
static_assert(sizeof(sockaddr_in6) == 28);

// An address of either family; si_family says which.
union SOCKADDR_INET {
  sockaddr_in Ipv4;
  sockaddr_in6 Ipv6;
  short si_family;
};
static_assert(sizeof(SOCKADDR_INET) == 28);

// The addresses of one name from WSAAsyncGetHostAddresses: at most eight,
// ports 0.
constexpr int WS_MAX_HOST_ADDRESSES = 8;
struct HOSTADDRESSES {
  int count;
  SOCKADDR_INET addresses[WS_MAX_HOST_ADDRESSES];
};

// The host entry written into the caller's buffer by WSAAsyncGetHostByName.
struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};

constexpr u_short htons(u_short v) {
  if constexpr (std::endian::native == std::endian::little) return static_cast<u_short>((v << 8) | (v >> 8));
  return v;
}
constexpr u_short ntohs(u_short v) { return htons(v); }

// Start-up and clean-up. WSAStartup fills the info record; each successful
// start needs one clean-up.
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
// The last error of this thread as a Windows Sockets number.
int WSAGetLastError();
void WSASetLastError(int error);

// Sockets of WS_AF_INET and WS_AF_INET6; connect, bind, accept and
// getsockname take and give sockaddr_in or sockaddr_in6 after the family.
SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int connect(SOCKET s, const sockaddr* name, int namelen);
int send(SOCKET s, const char* buf, int len, int flags);
// A receive, also with WS_MSG_PEEK, re-enables FD_READ.
int recv(SOCKET s, char* buf, int len, int flags);
int bind(SOCKET s, const sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
// An accept re-enables FD_ACCEPT.
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
int getsockname(SOCKET s, sockaddr* name, int* namelen);
u_long inet_addr(const char* cp);
// Dotted text of the address; the text lives until the next call.
char* inet_ntoa(in_addr in);
// IPv6 text to address and back (RFC 4291 forms; no zone). inet_pton
// answers 1 for a valid text, 0 otherwise; inet_ntop the text of the address
// in its compressed form (RFC 5952), or null when `size` is too small.
int inet_pton6(const char* text, in6_addr* address);
const char* inet_ntop6(const in6_addr* address, char* text, int size);

// Makes the socket non-blocking and has its events posted to `window` as
// `message` (wParam the socket, lParam low word the event, high word the
// error). FD_READ comes once until the next receive, FD_ACCEPT once until
// the next accept, FD_CONNECT once with its error, FD_CLOSE once when the
// peer has closed. A new call replaces the earlier registration; events 0
// cancels it.
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events);

// Starts an IPv4 host lookup that never blocks the calling thread. Its end
// is posted to `window` as `message` (wParam the returned handle, lParam low
// word the needed buffer length, high word the error: 11001 unknown name,
// 11002 no answer). On success `buffer` holds a hostent whose first address
// is readable. Returns 0 when the request cannot be started. An empty name
// names no host: it ends with 11001 on every platform (the system's own
// lookup would answer it with this computer's address on Windows).
HANDLE WSAAsyncGetHostByName(HWND window, UINT message, const char* name, char* buffer, int bufferLength);
// Calls off a lookup that has not ended: nothing is written into its buffer
// and no completion is posted. 10022 for a handle that names no lookup under
// way (one that has ended, or was never started).
int WSACancelAsyncRequest(HANDLE asyncTask);
// Beyond Windows Sockets 1.1: the lookup of both families, as
// WSAAsyncGetHostByName in everything else (refusals, completion, cancel).
// On success `buffer` holds the hostent of the name's IPv4 addresses (its
// address list may be empty) and `all` up to eight addresses of both
// families: the system's order (RFC 6724), families interleaved as RFC 8305
// says, the first family first. 11004 when the name has no address at all.
HANDLE WSAAsyncGetHostAddresses(HWND window, UINT message, const char* name, char* buffer, int bufferLength,
                                HOSTADDRESSES* all);

}  // namespace px
