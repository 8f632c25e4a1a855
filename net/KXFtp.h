// Unit KXFtp: the FTP client component TKXFTP.
//
// It runs the FTP control dialogue on the socket of the TLinkhold it
// derives from, and downloads files over a second TLinkhold, the data
// connection, in passive or active mode.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/Lhold.h"
#include "platform/utility.h"

namespace kxftp {

using lhold::TLinkhold;
using px::TComponent;
using px::TNotifyEvent;
using px::TObject;

// A refused FTP reply; the message is the reply's first line as read.
// Also raised with a text of its own: "Connection closed by server" when the
// server closes instead of replying, "Reply too long" for a reply past its
// bounds, "Data connection closed before the announced size" for a short
// download, and, before anything is sent, "Line break in FTP command" for a
// command text that would carry a line break onto the control connection.
class FTPException : public px::Exception {
 public:
  using px::Exception::Exception;
};

// The conversion error raised for unreadable port fields of a PASV reply.
using px::EConvertError;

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

class TDataConnection;

// A step of the dialogue whose reply is judged, and the verdict on a reply
// (KXFtpInternal.h).
enum class Step : std::uint8_t;
enum class Verdict : std::uint8_t;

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
  // Transfer types of Mode; any other value sends nothing.
  static constexpr int TypeAscii = 1;   // "TYPE A"
  static constexpr int TypeImage = 2;   // "TYPE I"
  static constexpr int TypeLocal8 = 3;  // "TYPE L 8"
  void Mode(int TransferType);
  void Download(const std::string& RemoteFile, const std::string& LocalFile);
  static std::int32_t ParseByteCount(const std::string& Line);

  // The kind DoCommand reports for a command text.
  static TCmdType CommandKind(const std::string& Command);
  // A reply line that more lines of the same reply follow: it begins with a
  // blank or has "-" in the fourth place.
  static bool IsContinuationLine(const std::string& Line);
  // The data port named by a PASV reply line: field 6 (cut before its ")")
  // plus 256 times field 5 of the line split at commas.
  static std::uint16_t PassiveDataPort(const std::string& Line);
  // The data port named by an EPSV reply line (RFC 2428):
  //   229 Entering Extended Passive Mode (|||6446|)  -> 6446
  // Any printable delimiter in place of "|", the same four times. Throws
  // EConvertError for a line without that form or a port past 65535.
  static std::uint16_t ExtendedPassiveDataPort(const std::string& Line);
  // The size in a reply to SIZE ("213 12345"); 0 for any other reply, and
  // for a size past 2147483647.
  static std::int32_t ParseSizeReply(const std::string& Line);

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
  // Set again by every Disconnect that logs off; nothing reads it.
  static constexpr std::int32_t DefaultVendor = 2411;
  std::int32_t Vendor = DefaultVendor;
  bool ParseList = false;
  bool Passive = false;
  TFirewallType FirewallType = TFirewallType::FTUser;
  std::string FWUserID;
  std::string FWPassword;
  bool FWAuthenticate = false;
  // Download asks "SIZE <name>" before the transfer, and BytesTotal takes
  // its answer when the RETR reply names no size (many servers' 125 and 150
  // replies do not). Off: the dialogue has no SIZE.
  bool AskSize = false;
  // Download resumes a data connection that breaks, or ends short of the
  // known size, after bytes have arrived: on the same server, with a new
  // data connection, "REST <bytes in the file>" and RETR, appending to the
  // same open file (logging in again to the same address when the server
  // has closed the control connection too). At most MaxResumes times, and
  // only while each resume brings bytes; a REST answered with anything but
  // 350 ends the download as the break would have. Off: a break fails the
  // download.
  bool ResumeBroken = false;
  static constexpr int MaxResumes = 3;

  TLinkhold* DataSocket() const;

  // For a transfer that does not block (TRangeTransfer): the data
  // connection of `RemoteFile` from byte `Offset` on, PASV (or PORT),
  // "REST <Offset>" (not for 0) and RETR, handed to the caller, who
  // receives from it and closes it. BytesTotal is the size the RETR reply
  // names (0: none). A refusal, a REST answered with anything but 350
  // included, raises FTPException with the reply's first line; no event of
  // Download fires.
  std::unique_ptr<TLinkhold> OpenRange(const std::string& RemoteFile, std::uint64_t Offset);
  // After a range's data connection has closed: the transfer's end. With
  // `Stopped` (the client ended the data before the server did) ABOR is
  // sent first. The replies are read until one of 2xx, each waited for at
  // most `BoundMs`; a host that says nothing in that time raises
  // FTPException "the host stopped answering".
  void EndRange(bool Stopped, std::int32_t BoundMs);

 private:
  // One whole reply of the control connection.
  struct Reply {
    std::string first;        // as read, line end included; empty: the server has closed
    std::string last;         // the line that ended it; `first` for a one-line reply
    std::int16_t number = 0;  // the first line's number, as in ReplyNumber
    Verdict verdict{};        // what the number means to the step it answers
  };
  using LineHook = std::function<void(const std::string& Line)>;

  // Reading replies (KXFtpReplies.cpp).
  Reply ReadReply(Step step, const LineHook& OnLine = nullptr);
  Reply Exchange(const std::string& Command);  // the reply is not judged
  Reply Exchange(const std::string& Command, Step step, const LineHook& OnLine = nullptr);
  [[noreturn]] void FailReplyTooLong();

  void FailUnlessHandled(TCmdType Kind, const std::string& Message);

  // Login and log-off (KXFtpLogin.cpp).
  void Login();
  // The last TYPE command the server accepted, sent again after a new
  // login within a download; empty when none was.
  std::string FTypeCommand;
  Verdict LoginStep(const std::string& Command, Step step);
  Verdict CheckLoginReply(const Reply& reply);
  [[noreturn]] void FailConnect(const std::string& Reply);
  void RefuseLoginLineBreaks() const;
  void DropClosedConnection();

  // The download's steps (KXFtpDownload.cpp; the request of the file in
  // KXFtpRetrieve.cpp, the resume of a broken one in KXFtpResume.cpp).
  bool RunTransfer(const std::string& RemoteFile, const std::string& LocalFile);
  bool AskRemoteSize(const std::string& RemoteFile, std::int32_t& Size);
  bool OpenDataChannel();
  // The passive data connection's port: PASV or EPSV by the control
  // connection's family; 0 (after RefuseDownload) when both are refused.
  bool AskPassivePort(std::uint16_t& Port);
  bool RequestFile(const std::string& RemoteFile, std::string& LastLine, bool KeepTotal = false);
  void ReceiveFile(const std::string& RemoteFile, const std::string& LocalFile, std::int32_t Announced);
  void CheckDataComplete(std::int32_t Announced, std::uint64_t OnDisk, bool Resumed);
  bool Resume(const std::string& RemoteFile, std::uint64_t Offset);
  void LogInAgain();
  void CloseDataChannel();
  void ReadFinalReply(const std::string& RetrLastLine);
  void RefuseDownload(const std::string& Reply);
  void FinishDownload(bool Completed);

  // The data connection while a download runs; also a component this one
  // owns, and given back before the owner's list frees what is left.
  std::unique_ptr<TDataConnection> FDataSocket;
  // Held by Download; re-entrant for the owning thread.
  px::TCriticalSection FTransferLock;
};

}  // namespace kxftp
