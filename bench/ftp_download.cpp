// A small FTP client for the download benchmark: fetches one file with
// TKXFTP::Download, anonymously, in image type.
//
//   ftp_download HOST PORT REMOTE LOCAL [active]
//
// Exit code 0 when the file has arrived; otherwise 1 and the error on
// standard error.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "net/KXFtp.h"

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
