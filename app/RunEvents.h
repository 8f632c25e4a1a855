// The routing of an FTP client's events to the run that drives it, written
// once. A client without handlers of its own (a further mirror's client, a
// test's) is bound whole with Bind; the window's described handlers, which
// also show texts, hand each event they get to its route here.
#pragma once

#include <cstdint>
#include <string>

#include "app/DownloadRun.h"
#include "net/KXFtp.h"

namespace ftpmain {

class TRunEvents final {
 public:
  explicit TRunEvents(TDownloadRun& Run) : FRun(Run) {}

  // Every event of `Ftp` that the run follows goes to its route; the other
  // events are left as they are.
  void Bind(kxftp::TKXFTP& Ftp);

  // The routes, with the events' own arguments.
  void Disconnect(px::TObject* Sender);
  void InvalidHost(bool& Handled);
  void ConnectionFailed(px::TObject* Sender);
  void Error(px::TObject* Sender, std::uint16_t Errno, const std::string& Errmsg);
  void UnSupportedFunction(kxftp::TCmdType Trans_Type);
  void PacketRecvd(px::TObject* Sender);

 private:
  TDownloadRun& FRun;
};

}  // namespace ftpmain
