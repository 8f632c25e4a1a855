// A small FTP client for the download benchmark: fetches one file with
// TKXFTP::Download, anonymously, in image type.
//
//   ftp_download HOST PORT REMOTE LOCAL [active]
//
// FTP_DOWNLOAD_PROXY=socks5h://H:P (or socks5://, socks4a://, http:// for
// CONNECT) sends the control and data connections through that proxy.
//
// Exit code 0 when the file has arrived; otherwise 1 and the error on
// standard error.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "net/KXFtp.h"
#include "net/ProxyTunnel.h"

namespace {

// "scheme://host:port" as a tunnel; null when unset.
std::shared_ptr<lhold::TTunnel> TunnelFrom(const char* url) {
  if (!url || !*url) return nullptr;
  const std::string text = url;
  const std::size_t sep = text.find("://"), colon = text.rfind(':');
  if (sep == std::string::npos || colon <= sep) throw std::runtime_error("FTP_DOWNLOAD_PROXY: scheme://host:port");
  const std::string scheme = text.substr(0, sep);
  auto tunnel = std::make_shared<lhold::TTunnel>();
  tunnel->Kind = scheme == "socks5"    ? lhold::TTunnelKind::Socks5
                 : scheme == "socks5h" ? lhold::TTunnelKind::Socks5h
                 : scheme == "socks4a" ? lhold::TTunnelKind::Socks4a
                                       : lhold::TTunnelKind::HttpConnect;
  tunnel->Host = text.substr(sep + 3, colon - sep - 3);
  tunnel->Port = std::atoi(text.c_str() + colon + 1);
  tunnel->Name = text;
  return tunnel;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s HOST PORT REMOTE LOCAL [active]\n", argv[0]);
    return 2;
  }
  try {
    kxftp::TKXFTP ftp(nullptr);
    ftp.Host = argv[1];
    ftp.Port = std::atoi(argv[2]);
    ftp.UserID = "anonymous";
    ftp.Password = "bench@example.com";
    ftp.Passive = !(argc > 5 && std::string(argv[5]) == "active");
    ftp.Tunnel = TunnelFrom(std::getenv("FTP_DOWNLOAD_PROXY"));
    ftp.Connect();
    ftp.Mode(2);
    ftp.Download(argv[3], argv[4]);
    ftp.Disconnect();
    std::printf("%d bytes\n", ftp.BytesTotal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ftp_download: %s\n", e.what());
    return 1;
  }
  return 0;
}
