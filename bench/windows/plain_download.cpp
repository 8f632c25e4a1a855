// The baseline of bench/windows_download.sh: an FTP download as plainly as
// Windows Sockets allow. Blocking sockets, anonymous login, TYPE I, PASV,
// RETR, then a loop of recv into one buffer and WriteFile of what came.
//
//   plain_download HOST PORT REMOTE LOCAL [BUFFER_BYTES]   (default 65536)
//
// Exit code 0 when the file has arrived; otherwise 1 and the failing step
// on standard error.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool Fail(const char* what) {
  std::fprintf(stderr, "plain_download: %s (error %d)\n", what, static_cast<int>(::WSAGetLastError()));
  return false;
}

SOCKET ConnectTo(unsigned long address, unsigned short port) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  to.sin_port = ::htons(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// One reply, multi-line replies included; answers its last line.
bool ReadReply(SOCKET s, std::string& pending, std::string& line) {
  for (;;) {
    const std::size_t end = pending.find("\r\n");
    if (end != std::string::npos) {
      line = pending.substr(0, end);
      pending.erase(0, end + 2);
      if (line.size() >= 4 && line[3] == ' ') return true;
      continue;
    }
    char piece[1024];
    const int got = ::recv(s, piece, sizeof piece, 0);
    if (got <= 0) return false;
    pending.append(piece, static_cast<std::size_t>(got));
  }
}

bool Command(SOCKET s, std::string& pending, const std::string& text, char expected, std::string& line) {
  line.clear();
  const std::string sent = text + "\r\n";
  if (::send(s, sent.data(), static_cast<int>(sent.size()), 0) != static_cast<int>(sent.size())) return false;
  return ReadReply(s, pending, line) && line[0] == expected;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s HOST PORT REMOTE LOCAL [BUFFER_BYTES]\n", argv[0]);
    return 2;
  }
  const int bufferBytes = argc > 5 ? std::atoi(argv[5]) : 65536;
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return Fail("WSAStartup"), 1;
  const unsigned long address = ::inet_addr(argv[1]);
  SOCKET control = ConnectTo(address, static_cast<unsigned short>(std::atoi(argv[2])));
  if (control == INVALID_SOCKET) return Fail("connect"), 1;
  std::string pending, line;
  if (!ReadReply(control, pending, line) || line[0] != '2') return Fail("greeting"), 1;
  // A server may log an anonymous user in without a password.
  if (!Command(control, pending, "USER anonymous", '3', line) && line[0] != '2') return Fail("USER"), 1;
  if (line[0] == '3' && !Command(control, pending, "PASS bench@example.com", '2', line)) return Fail("PASS"), 1;
  if (!Command(control, pending, "TYPE I", '2', line)) return Fail("TYPE"), 1;
  if (!Command(control, pending, "PASV", '2', line)) return Fail("PASV"), 1;
  unsigned h1, h2, h3, h4, p1, p2;
  const std::size_t open = line.find('(');
  if (open == std::string::npos ||
      std::sscanf(line.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
    return Fail("PASV reply"), 1;
  SOCKET transfer = ConnectTo(address, static_cast<unsigned short>(p1 * 256 + p2));
  if (transfer == INVALID_SOCKET) return Fail("data connection"), 1;
  if (!Command(control, pending, std::string("RETR ") + argv[3], '1', line)) return Fail("RETR"), 1;

  HANDLE file = ::CreateFileA(argv[4], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail("CreateFile"), 1;
  std::vector<char> buffer(static_cast<std::size_t>(bufferBytes));
  long long total = 0;
  for (;;) {
    const int got = ::recv(transfer, buffer.data(), bufferBytes, 0);
    if (got == 0) break;
    if (got < 0) return Fail("recv"), 1;
    DWORD written = 0;
    if (!::WriteFile(file, buffer.data(), static_cast<DWORD>(got), &written, nullptr) ||
        written != static_cast<DWORD>(got))
      return Fail("WriteFile"), 1;
    total += got;
  }
  ::CloseHandle(file);
  ::closesocket(transfer);
  if (!ReadReply(control, pending, line) || line[0] != '2') return Fail("end of transfer"), 1;
  Command(control, pending, "QUIT", '2', line);
  ::closesocket(control);
  ::WSACleanup();
  std::printf("%lld bytes\n", total);
  return 0;
}
