/*
 * Implements the TKXFTP test helpers: pointing a component at a test server, logging its events as
 * short texts into a caller's vector, choosing its OnFailure handler, turning a call's result or
 * exception into one text, and normalising transcripts and directory listings for comparison. The
 * handlers capture the log vector by reference, so the vector must outlive the component's events,
 * or the handlers must be replaced first. UseFailureHandler replaces only OnFailure, so it is
 * meant to follow RecordEvents.
 */
#include "tests/support/kxftp_fixture.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

namespace kxtest {

namespace {

// Strips any run of trailing CR and LF, so "220 Ready\r\n" becomes "220 Ready"; an empty or all
// line-end text becomes empty.
std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The enum's numeric value in parentheses, so a command kind of 9 gives "(9)".
std::string Kind(kxftp::TCmdType kind) { return "(" + std::to_string(static_cast<int>(kind)) + ")"; }

// Shared by RecordEvents and FailureHandler::LeavesHandledFalse, so both log the same text and
// leave Handled as it came in.
std::function<void(bool&, kxftp::TCmdType)> LogFailure(std::vector<std::string>& log) {
  return [&log](bool&, kxftp::TCmdType kind) { log.push_back("OnFailure" + Kind(kind)); };
}

}  // namespace

void AnonymousLogin(kxftp::TKXFTP& ftp, const std::string& host, std::uint16_t port) {
  ftp.Host = host;
  ftp.Port = port;
  ftp.UserID = "anonymous";
  ftp.Password = "guest@example.com";
}

void RecordEvents(kxftp::TKXFTP& ftp, std::vector<std::string>& log) {
  auto note = [&log](const std::string& event) { log.push_back(event); };
  ftp.OnConnect = [note](px::TObject*) { note("OnConnect"); };
  ftp.OnConnectionFailed = [note](px::TObject*) { note("OnConnectionFailed"); };
  ftp.OnDisconnect = [note](px::TObject*) { note("OnDisconnect"); };
  ftp.OnAuthenticationNeeded = [note](bool&) { note("OnAuthenticationNeeded"); };
  ftp.OnSuccess = [note](kxftp::TCmdType kind) { note("OnSuccess" + Kind(kind)); };
  ftp.OnFailure = LogFailure(log);
  ftp.OnUnSupportedFunction = [note](kxftp::TCmdType kind) { note("OnUnSupportedFunction" + Kind(kind)); };
  ftp.OnTransactionStart = [note](px::TObject*) { note("OnTransactionStart"); };
  ftp.OnTransactionStop = [note](px::TObject*) { note("OnTransactionStop"); };
  ftp.OnError = [note](px::TObject*, std::uint16_t error, const std::string&) { note("OnError(" + std::to_string(error) + ")"); };
  ftp.OnStatus = [note](px::TObject*, const std::string& text) { note("status: " + WithoutLineEnd(text)); };
  // Compares only with the last entry, so packets split by another event, such as a status, are
  // logged as a second "OnPacketRecvd*".
  ftp.OnPacketRecvd = [&log](px::TObject*) {
    if (log.empty() || log.back() != "OnPacketRecvd*") log.push_back("OnPacketRecvd*");
  };
}

void UseFailureHandler(kxftp::TKXFTP& ftp, FailureHandler handler, std::vector<std::string>& log) {
  switch (handler) {
    case FailureHandler::LeavesHandledFalse:
      ftp.OnFailure = LogFailure(log);
      break;
    case FailureHandler::SetsHandled:
      ftp.OnFailure = [&log](bool& Handled, kxftp::TCmdType kind) {
        EXPECT_FALSE(Handled);
        log.push_back("OnFailure" + Kind(kind) + " handled");
        Handled = true;
      };
      break;
    case FailureHandler::Absent:
      ftp.OnFailure = nullptr;
      break;
  }
}

// The first matching catch clause names the class, so an exception that matches several is
// reported under the earliest one listed; anything outside these types passes out of Outcome.
std::string Outcome(const std::function<void()>& call) {
  try {
    call();
    return "ok";
  } catch (const lhold::EAbortError& e) {
    return std::string("EAbortError: ") + e.what();
  } catch (const lhold::ESockError& e) {
    return std::string("ESockError: ") + e.what();
  } catch (const kxftp::FTPException& e) {
    return std::string("FTPException: ") + e.what();
  } catch (const kxftp::EConvertError& e) {
    return std::string("EConvertError: ") + e.what();
  } catch (const px::ERangeError& e) {
    return std::string("ERangeError: ") + e.what();
  } catch (const px::Exception& e) {
    return std::string("Exception: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("std::exception: ") + e.what();
  }
}

std::vector<std::string> WithoutPortNumbers(std::vector<std::string> lines) {
  for (auto& line : lines) {
    if (line.rfind("PORT ", 0) != 0) continue;
    const std::size_t fourth = [&] {
      std::size_t at = 0;
      // The first search starts at 1, which is safe because index 0 is the "P". For "PORT
      // 127,0,0,1,4,1" the fourth comma follows the last address byte. Lines with fewer than four
      // commas keep their text.
      for (int i = 0; i < 4 && at != std::string::npos; ++i) at = line.find(',', at + 1);
      return at;
    }();
    if (fourth != std::string::npos) line = line.substr(0, fourth) + ",*,*";
  }
  return lines;
}

std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> names;
  // Directory order is unspecified, so the names are sorted. Subdirectories are listed too, and a
  // missing directory throws std::filesystem::filesystem_error.
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kxtest
