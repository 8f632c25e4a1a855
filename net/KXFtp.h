// Unit KXFtp: the FTP client component TKXFTP.
//
// It runs the FTP control dialogue on the socket of the TLinkhold it
// derives from, and downloads files over a second TLinkhold, the data
// connection, in passive or active mode.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/Lhold.h"
#include "platform/utility.h"

namespace kxftp {

using lhold::TLinkhold;
using px::TComponent;
using px::TNotifyEvent;
using px::TObject;

// A refused FTP reply; the message is the reply's first line as read.
class FTPException : public px::Exception {
 public:
  using px::Exception::Exception;
};

enum class TFirewallType : std::uint8_t { FTUser = 0, FtOpen = 1, FtSite = 2 };

// The command kind reported to OnSuccess, OnFailure and
// OnUnSupportedFunction.
enum class TCmdType : std::uint8_t {
  Cwd = 0,
  Mkd = 1,
  Dele = 2,
  Rmd = 3,
  Download = 9,
  Other = 14,
  Pwd = 15,
};

using TFailureEvent = std::function<void(bool& Handled, TCmdType Trans_Type)>;
using TSuccessEvent = std::function<void(TCmdType Trans_Type)>;
using TUnsupportedEvent = std::function<void(TCmdType Trans_Type)>;
using TKXListItem = std::function<void(const std::string& Listing)>;

class TKXFTP : public TLinkhold {
 public:
  explicit TKXFTP(TComponent* owner);
  ~TKXFTP() override;

  void Connect() override;
  void Disconnect() override;
  std::string Transaction(const std::string& Command) override;
  void Abort() override;

  void DoCommand(const std::string& Command);
  void Mode(int TransferType);
  void Download(const std::string& RemoteFile, const std::string& LocalFile);
  void SkipReplyContinuation(const std::string& Line);
  static std::int32_t ParseByteCount(const std::string& Line);

  // Bytes received by the data connection of the running download; 0 when
  // there is none. Hides the inherited member.
  std::int32_t BytesRecvd() const;

  // Published properties that TKXFTP adds (the inherited ones stay
  // reachable). OnConnect hides the inherited event: it fires after the
  // login.
  TNotifyEvent OnConnect;
  std::string UserID;
  std::string Password;
  TNotifyEvent OnTransactionStart;
  TNotifyEvent OnTransactionStop;
  lhold::THandlerEvent OnAuthenticationNeeded;
  lhold::THandlerEvent OnAuthenticationFailed;
  TFailureEvent OnFailure;
  TSuccessEvent OnSuccess;
  TKXListItem OnListItem;
  TUnsupportedEvent OnUnSupportedFunction;
  std::int32_t Vendor = 2411;
  bool ParseList = false;
  bool Passive = false;
  TFirewallType FirewallType = TFirewallType::FTUser;
  std::string FWUserID;
  std::string FWPassword;
  bool FWAuthenticate = false;

  TLinkhold* DataSocket() const { return FDataSocket; }

 private:
  TLinkhold* FDataSocket = nullptr;
  px::TCriticalSection* FTransferLock = nullptr;
};

}  // namespace kxftp
