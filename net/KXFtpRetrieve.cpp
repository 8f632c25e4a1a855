// TKXFTP: asking the server for a file, for a download and for the resume
// of a broken one alike: the data channel (PASV or PORT), RETR, and the
// refusal of either.
#include <string>

#include "net/KXFtp.h"
#include "net/HostAddress.h"
#include "net/KXFtpDataConnection.h"
#include "net/KXFtpInternal.h"

namespace kxftp {

// A refused PASV, PORT or RETR, or a close instead of the reply. Returns
// when a handler took the refusal (Download then cleans up and returns
// normally).
void TKXFTP::RefuseDownload(const std::string& Reply) {
  if (Reply.empty()) DropClosedConnection();
  FailUnlessHandled(TCmdType::Download, Reply.empty() ? std::string(ConnectionClosedText) : Reply);
}

// Passive: PASV (EPSV over IPv6), then the data connection to the server
// the control connection is connected to (never the address in the reply,
// and no new lookup of Host, whose next answer may be another server of a
// pool) at the port the reply names. Through an FTP proxy that address is
// the proxy's, whose PASV reply names a port it relays. Through a relaying
// proxy (Tunnel) the data connection goes through the same proxy to the
// host the control connection was asked for. Active: listen on a port the system picks, then PORT
// h1,h2,h3,h4,p1,p2 (EPRT |2|address|port| over IPv6) with the control
// connection's local address and that port; the server's connection is
// accepted once RETR is answered. False when a handler took a refusal.
bool TKXFTP::OpenDataChannel() {
  TLinkhold* data = FDataSocket.get();
  if (Passive) {
    std::uint16_t port = 0;
    if (!AskPassivePort(port)) return false;
    data->Port = port;
    data->Tunnel = Tunnel;
    data->Host = Tunnel ? FTunnelTarget : lhold::AddressText(FRemotePeer);
    data->Connect();
    return true;
  }
  data->Port = 0;
  const bool ipv6 = SocketFamily() == px::WS_AF_INET6;
  data->UseFamily(SocketFamily());
  data->Listen(true);
  const std::string command =
      ipv6 ? "EPRT |2|" + LocalAddressText() + "|" + std::to_string(data->LocalPortNumber()) + "|"
           : "PORT " + LocalAddressString() + data->LocalPortString();
  const Reply reply = Exchange(command);
  if (Judge(Step::Port, reply.first, reply.number) != Verdict::Accepted) {
    RefuseDownload(reply.first);
    return false;
  }
  return true;
}

// Over IPv4 PASV as ever, and EPSV only when PASV is refused: EPSV first
// would hang behind the firewalls that break it. Over IPv6 EPSV, and PASV
// (whose address is not used) when a server refuses EPSV.
bool TKXFTP::AskPassivePort(std::uint16_t& Port) {
  const bool ipv6 = SocketFamily() == px::WS_AF_INET6;
  const char* const commands[2] = {ipv6 ? "EPSV" : "PASV", ipv6 ? "PASV" : "EPSV"};
  // The first refusal is the one told, unless the server then closes.
  std::string refusal;
  for (const char* command : commands) {
    const Reply reply = Exchange(command);
    const Verdict verdict = Judge(Step::Pasv, reply.first, reply.number);
    if (verdict == Verdict::Accepted) {
      Port = std::string(command) == "EPSV" ? ExtendedPassiveDataPort(reply.first) : PassiveDataPort(reply.first);
      return true;
    }
    if (refusal.empty() || reply.first.empty()) refusal = reply.first;
    if (verdict != Verdict::Refused) break;  // closed: no second try
  }
  RefuseDownload(refusal);
  return false;
}

// RETR and its preliminary reply, e.g.
//   150 Opening BINARY mode data connection for a.zip (12345 bytes).
// The first line is judged before the rest of the reply is read. While the
// lines arrive, BytesTotal holds the first size one of them names; ReplyNumber
// stays the first line's. False when a handler took a refusal. A resume
// keeps the total known from the first reply (or SIZE): the reply after
// REST may name the rest, or anything.
bool TKXFTP::RequestFile(const std::string& RemoteFile, std::string& LastLine, bool KeepTotal) {
  StatusMessage(LevelDialogue, "RETR " + RemoteFile);
  if (!KeepTotal) BytesTotal = 0;
  const Reply reply = Exchange("RETR " + RemoteFile, Step::Retr, [this, KeepTotal](const std::string& line) {
    if (!KeepTotal && BytesTotal == 0) BytesTotal = ParseByteCount(line);
  });
  if (reply.verdict != Verdict::Accepted) {
    RefuseDownload(reply.first);
    return false;
  }
  LastLine = reply.last;
  return true;
}

}  // namespace kxftp
